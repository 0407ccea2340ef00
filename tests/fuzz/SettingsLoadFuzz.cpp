// Feeds damaged data files to the settings load: the input becomes the current file
// "Dustra_INF V2.dat" and/or the old file "Dustra_INF.dat" in a private folder, each either as
// it is or brought to its format's exact size (so that the upgrade is reached) by cutting and
// zero-padding or by repeating the bytes (so that every slot holds data), and the upgrade
// question is answered Yes or No. After every load the image has to satisfy what the
// load promises, checked against the files by their documented byte offsets.
//
// Input: byte 0 selects (bit 0 current file present, bit 1 current file at its exact size,
// bit 2 old file present, bit 3 old file at its exact size, bit 4 answer Yes, bit 5 repeat
// instead of zero-padding, bit 6 store a folder count of 0-261 taken from byte 1 in both
// files), bytes 1-2 (little endian) how many of the remaining bytes go to the current file;
// the rest is the old file.
#include "ByteFields.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kImageSize = 2630068;
constexpr std::size_t kOldImageSize = 2468964;
constexpr std::size_t kEntriesAt = 6148;
constexpr std::size_t kEntrySize = 10092;
constexpr std::size_t kSlots = 260;
constexpr std::size_t kLastQueuedAt[] = {532, 560, 588, 616, 644, 672, 708, 10040, 10072};

class AnsweringBox final : public platform::MessageBox {
public:
    platform::MessageAnswer show(const platform::MessageRequest&) override {
        ++shown;
        return answer;
    }
    platform::MessageAnswer answer = platform::MessageAnswer::No;
    int shown = 0;
};

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "settings load invariant broken: %s\n", what);
        std::abort();
    }
}

// A private folder for one input, removed with its two files afterwards.
class InputFolder {
public:
    InputFolder() {
        const char* base = std::getenv("TMPDIR");
        path_ = std::string(base != nullptr ? base : "/tmp") + "/settings-fuzz-XXXXXX";
        require(mkdtemp(path_.data()) != nullptr, "a private folder");
    }
    ~InputFolder() {
        unlink(file("Dustra_INF V2.dat").c_str());
        unlink(file("Dustra_INF.dat").c_str());
        require(rmdir(path_.c_str()) == 0, "the load leaves no other file behind");
    }
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;

    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    require(out.good(), "writing an input file");
}

std::optional<std::string> readFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    require(fstat(fd, &st) == 0, "the size of a file");
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = read(fd, content.data(), content.size());
    close(fd);
    require(got == st.st_size, "reading a file whole");
    return content;
}

using testing_support::get32;
using testing_support::put32;

// What a load makes of a current file's bytes.
std::string expectedImage(std::string bytes) {
    bytes.resize(kImageSize, '\0');
    std::uint32_t count = get32(bytes, 0);
    if (count == 0) {
        return std::string(kImageSize, '\0');
    }
    count = std::min<std::uint32_t>(count, kSlots);
    put32(bytes, 0, count);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(kEntriesAt + count * kEntrySize),
              bytes.end(), '\0');
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        for (std::size_t at : kLastQueuedAt) {
            put32(bytes, kEntriesAt + slot * kEntrySize + at, 0);
        }
    }
    return bytes;
}

std::string fileContent(const std::uint8_t* data, std::size_t size, bool exact, bool repeat,
                        std::size_t exactSize) {
    std::string content(reinterpret_cast<const char*>(data), size);
    if (!exact) {
        return content;
    }
    if (!repeat || size == 0) {
        content.resize(exactSize, '\0');
        return content;
    }
    std::string repeated(exactSize, '\0');
    for (std::size_t i = 0; i < exactSize; ++i) {
        repeated[i] = content[i % size];
    }
    return repeated;
}

void checkImage(const settings::SettingsData& image) {
    require(image.entryCount <= kSlots, "entryCount <= 260");
    require(image.entriesInUse().size() == image.entryCount, "the slots in use");
    for (const settings::FolderEntry& entry : image.entries) {
        for (core::CommandId command :
             {core::CommandId::WF, core::CommandId::FF, core::CommandId::EM, core::CommandId::EX,
              core::CommandId::BL, core::CommandId::SZ, core::CommandId::TR, core::CommandId::PK,
              core::CommandId::SW}) {
            require(entry.head(command)->lastQueuedTime == 0, "lastQueuedTime cleared");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint8_t select = data[0];
    const bool withCurrent = (select & 0x01) != 0;
    const bool currentExact = (select & 0x02) != 0;
    const bool withOld = (select & 0x04) != 0;
    const bool oldExact = (select & 0x08) != 0;
    const bool repeat = (select & 0x20) != 0;
    const bool smallCount = (select & 0x40) != 0;
    const std::size_t split = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
    const std::uint8_t* body = data + 3;

    const InputFolder folder;
    const std::string currentPath = folder.file("Dustra_INF V2.dat");
    const std::string oldPath = folder.file("Dustra_INF.dat");
    std::string current;
    std::string old;
    const std::uint32_t count = data[1] % 262;
    if (withCurrent) {
        current = fileContent(body, split, currentExact, repeat, kImageSize);
        if (smallCount && current.size() >= 4) {
            put32(current, 0, count);
        }
        writeFile(currentPath, current);
    }
    if (withOld) {
        old = fileContent(body + split, size - 3 - split, oldExact, repeat, kOldImageSize);
        if (smallCount && old.size() >= 4) {
            put32(old, 0, count);
        }
        writeFile(oldPath, old);
    }

    AnsweringBox box;
    box.answer = (select & 0x10) != 0 ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
    platform::MessageBox* previous = platform::setProcessMessageBox(&box);
    const std::unique_ptr<settings::SettingsData> image = settings::NewSettingsImage();
    const bool loaded = settings::LoadSettings(
        *image, {platform::fromNativeName(currentPath), platform::fromNativeName(oldPath)});
    platform::setProcessMessageBox(previous);

    require(loaded, "readable files load");
    checkImage(*image);
    const bool currentMissing = !withCurrent || current.size() != kImageSize;
    const bool asked = currentMissing && withOld && old.size() == kOldImageSize;
    require(box.shown == (asked ? 1 : 0), "the question is asked exactly when it applies");
    require(!withOld || readFile(oldPath) == old, "the old file is never changed");

    const std::optional<std::string> currentAfter = readFile(currentPath);
    require(currentAfter.has_value(), "a current file exists after the load");
    const std::string imageBytes(reinterpret_cast<const char*>(image.get()), kImageSize);
    if (asked && box.answer == platform::MessageAnswer::No) {
        require(imageBytes == std::string(kImageSize, '\0'), "No gives an empty image");
        require(*currentAfter == current, "No leaves the current file");
        return 0;
    }
    if (asked) {
        require(currentAfter->size() == kImageSize, "Yes stores a whole image");
        require(get32(*currentAfter, 0) == get32(old, 0), "Yes keeps the folder count");
    } else {
        require(*currentAfter == current, "a read never changes the current file");
    }
    require(imageBytes == expectedImage(*currentAfter), "the image is the file's, loaded");
    return 0;
}
