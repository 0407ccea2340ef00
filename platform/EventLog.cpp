// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/EventLog.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace platform {

namespace {

// Turns an internal failure into a fixed-size record and hands it to a library loaded at run time.
// WriteEventLog checks the atomic bound flag, builds the record and passes it to the one
// CLogLibrary instance, which calls the library under its mutex. Nothing is written before Bind
// succeeds or after Release, until the next Bind. The flag merely spares unbound callers the work
// of building a record; the pointers guarded by the mutex decide whether the library is called.
constexpr std::u16string_view kLoadFailedCaption = u"Error";
constexpr std::u16string_view kLoadFailedText =
    u"関数のロードに失敗しました\n\nTracely.dllが最新であるか確認してください。";

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Copies as much of text as the field holds with its terminator, never ending on the first
// half of a surrogate pair. The field is zero already.
template <std::size_t Capacity> void fill(char16_t (&field)[Capacity], std::u16string_view text) {
    // One unit stays free for the terminator: with a capacity of 32, a text of 40 units is cut to
    // 31, or to 30 if the unit at index 30 is a high surrogate.
    std::size_t length = std::min(text.size(), Capacity - 1);
    if (length < text.size() && length > 0 && isHighSurrogate(text[length - 1])) {
        --length;
    }
    std::copy_n(text.data(), length, field);
}

// The user's locale, from the environment, for the language of system texts. It lives as long
// as the process.
locale_t userLocale() {
    static const locale_t locale = [] {
        // A separate locale object leaves the process-wide locale untouched, so number formatting
        // and parsing elsewhere do not change. Should both attempts fail, the result is 0, which
        // systemErrorText handles.
        locale_t fromEnvironment = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        return fromEnvironment != static_cast<locale_t>(0)
                   ? fromEnvironment
                   : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

// Text in the character set of locale as UTF-16.
std::u16string decode(const char* text, locale_t locale) {
    const char* codeset = nl_langinfo_l(CODESET, locale);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0) {
        return platform::fromUtf8(text);
    }
    // Converts to UTF-8 first, so that fromUtf8 is the one step to UTF-16 on all paths. Where no
    // converter exists or the conversion fails, the bytes are read as if they were UTF-8.
    const iconv_t converter = iconv_open("UTF-8", codeset);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return platform::fromUtf8(text);
    }
    std::string in(text);
    // Four output bytes for each input byte, plus four: 10 bytes of input get 44 of room.
    std::string out(in.size() * 4 + 4, '\0');
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    const std::size_t converted = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1)) {
        return platform::fromUtf8(text);
    }
    // iconv lowers outLeft by what it wrote: with 44 bytes of room and 30 left, 14 are kept.
    out.resize(out.size() - outLeft);
    return platform::fromUtf8(out);
}

// The system's text for an error number in the user's language; empty for 0.
std::u16string systemErrorText(int code) {
    if (code == 0) {
        return {};
    }
    const locale_t locale = userLocale();
    if (locale == static_cast<locale_t>(0)) {
        char buffer[256];
        // The returned pointer is used, not buffer, since this form of strerror_r may return a
        // fixed string and leave buffer unfilled.
        return platform::fromUtf8(strerror_r(code, buffer, sizeof buffer));
    }
    return decode(strerror_l(code, locale), locale);
}

} // namespace

CLogLibrary& CLogLibrary::Instance() {
    static CLogLibrary instance;
    return instance;
}

bool CLogLibrary::Bind(const char* fileName) {
    {
        std::lock_guard lock(mutex_);
        // An existing binding wins even if fileName differs; changing the library takes a Release
        // first.
        if (handle_ != nullptr) {
            return true;
        }
        // RTLD_NOW makes unresolved symbols fail here and not during a later write; RTLD_LOCAL
        // keeps the library's symbols from resolving those of others.
        void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // Fetching the message clears it, so a later dlerror call does not report this
            // failure.
            dlerror();
            return false;
        }
        const auto initialize =
            reinterpret_cast<TracelyInitialize>(dlsym(handle, kTracelyInitializeName));
        const auto writeLog =
            reinterpret_cast<TracelyWriteLog>(dlsym(handle, kTracelyWriteLogName));
        const auto destroy = reinterpret_cast<TracelyDestroy>(dlsym(handle, kTracelyDestroyName));
        // The members are set only once all three entry points are known, so a failed Bind leaves
        // the object as it was.
        if (initialize != nullptr && writeLog != nullptr && destroy != nullptr) {
            context_ = 0;
            initialize(&context_);
            handle_ = handle;
            initialize_ = initialize;
            writeLog_ = writeLog;
            destroy_ = destroy;
            // Set last; the release order pairs with the acquire load in IsBound.
            bound_.store(true, std::memory_order_release);
            return true;
        }
        // An outdated library: let it clean up what it has, then drop it.
        if (destroy != nullptr) {
            destroy(0);
        }
        dlclose(handle);
    }
    // Shown without the lock, so that whatever runs while the box is open may still write.
    platform::showMessage({std::u16string(kLoadFailedCaption), std::u16string(kLoadFailedText),
                           platform::MessageIcon::Warning, platform::MessageButtons::Ok,
                           platform::MessageAnswer::Ok});
    return false;
}

void CLogLibrary::Release() {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        return;
    }
    // Cleared first, so new callers turn back early. Those already past the check wait for the
    // mutex and then find writeLog_ null.
    bound_.store(false, std::memory_order_release);
    // Must come before dlclose, which may unmap the code destroy_ points to.
    destroy_(context_);
    dlclose(handle_);
    handle_ = nullptr;
    initialize_ = nullptr;
    writeLog_ = nullptr;
    destroy_ = nullptr;
    context_ = 0;
}

void CLogLibrary::Write(const EventLogRecord& record) {
    // Held during the library call too, so Release cannot unload the code while it runs.
    std::lock_guard lock(mutex_);
    if (writeLog_ != nullptr) {
        writeLog_(&record, context_);
    }
}

EventLogRecord MakeEventLogRecord(const char* sourceFile, std::int32_t line, std::int32_t valueA,
                                  std::int32_t valueB, std::u16string_view message,
                                  std::u16string_view detail, int systemError,
                                  std::u16string_view versionText) {
    // Value-initialisation zeroes the whole record; fill relies on this for terminators and
    // padding, and a null sourceFile simply leaves its field empty.
    EventLogRecord record{};
    if (sourceFile != nullptr) {
        const std::string_view path(sourceFile);
        const std::size_t slash = path.rfind('/');
        fill(record.sourceFile,
             platform::fromNativeName(slash == std::string_view::npos ? path
                                                                      : path.substr(slash + 1)));
    }
    fill(record.versionText, versionText);
    record.line = line;
    record.valueA = valueA;
    record.valueB = valueB;
    fill(record.message, message);
    fill(record.detail, detail);
    fill(record.systemText, systemErrorText(systemError));
    return record;
}

void WriteEventLog(const char* sourceFile, std::int32_t line, std::int32_t valueA,
                   std::int32_t valueB, std::u16string_view message, std::u16string_view detail,
                   int systemError, std::u16string_view versionText) {
    CLogLibrary& library = CLogLibrary::Instance();
    if (!library.IsBound()) {
        return;
    }
    // Looking up the locale, converting text and the library itself may all change errno, which
    // the caller may still need to examine.
    const int savedErrno = errno;
    library.Write(MakeEventLogRecord(sourceFile, line, valueA, valueB, message, detail, systemError,
                                     versionText));
    errno = savedErrno;
}

bool BindEventLog() { return CLogLibrary::Instance().Bind(); }
void ReleaseEventLog() { CLogLibrary::Instance().Release(); }
bool IsEventLogBound() { return CLogLibrary::Instance().IsBound(); }

} // namespace platform
