/*
 * A CCommon keeps its own UpdateSite, taken by value and moved in, so later changes to the
 * caller's copy do not reach it. ConfiguredUpdateSite passes on what DefaultUpdateSite returns.
 */
#include "support/Common.h"

namespace support {

UpdateSite DefaultUpdateSite() { return {}; }

UpdateSite ConfiguredUpdateSite() { return DefaultUpdateSite(); }

CCommon::CCommon(UpdateSite site) : site_(std::move(site)) {}

bool CCommon::DownloadFile(std::u16string_view, std::u16string_view) { return false; }

bool CCommon::ReplaceFromSite(std::u16string_view, std::u16string_view) { return false; }

bool CCommon::RecoverLibrary(core::CVimoLibrary&) { return false; }

bool CCommon::DownloadUpdater() { return false; }

bool CCommon::RemoveUpdater() { return false; }

bool CCommon::IsLibraryVersionOld(std::u16string_view) { return true; }

void CCommon::CheckLibraryVersion(core::CVimoLibrary&) {}

} // namespace support
