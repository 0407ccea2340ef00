// SPDX-License-Identifier: GPL-3.0-or-later
// folders: the registered execution folders, each with its index, its path and the codes of
// the commands switched on for it.
#include "cli/Commands.h"
#include "cli/JsonLine.h"
#include "cli/LoadedData.h"
#include "cli/Output.h"
#include "platform/Text.h"

#include <string>
#include <vector>

namespace cli {
namespace {

// Walks kCommandsInOrder, so the codes come in that fixed order for every folder. A folder with
// nothing switched on gives an empty list.
std::vector<std::u16string> codesSwitchedOn(const settings::FolderEntry& entry) {
    std::vector<std::u16string> codes;
    for (const settings::CommandId command : kCommandsInOrder) {
        if (entry.executes(command)) {
            codes.emplace_back(settings::CommandCode(static_cast<std::int32_t>(command)));
        }
    }
    return codes;
}

// Writes one line per folder in either form. With index 0, path /srv/in and the codes WF and SZ,
// the text form is "0 /srv/in WF SZ"; without codes it ends after the path.
void putFolder(Output& out, int index, std::u16string_view path,
               const std::vector<std::u16string>& codes) {
    if (out.json()) {
        out.line(JsonLine("folder")
                     .number("index", index)
                     .text("path", path)
                     .texts("commands", codes)
                     .str());
        // Keeps the text form from following the object.
        return;
    }
    std::string line = std::to_string(index) + " " + nativeText(path);
    for (const std::u16string& code : codes) {
        line += " " + platform::toDisplayUtf8(code);
    }
    out.line(line);
}

} // namespace

int foldersCommand(Output& out) {
    const auto image = loadImage();
    // Tested before anything is written, so a failed load leaves no partial listing on standard
    // output.
    if (!image) {
        return 2;
    }
    // The count is the image's own field, not a tally of the loop below, and it comes out even
    // when no folder follows.
    if (out.json()) {
        out.line(JsonLine("folders").number("entryCount", image->entryCount).str());
    } else {
        out.line("entryCount " + std::to_string(image->entryCount));
    }
    int index = 0;
    for (const settings::FolderEntry& entry : image->entriesInUse()) {
        // The index is the position among the entries in use, from 0, and goes up once per folder
        // printed.
        putFolder(out, index++, settings::fieldText(entry.executionPath), codesSwitchedOn(entry));
    }
    return 0;
}

} // namespace cli
