/*
 * Keeps the caller's hooks by moving them in; a server held in server_ is released with the
 * object.
 */
#include "support/ControlSocket.h"

namespace support {

ControlSocket::Request ControlSocket::RequestOf(std::u16string_view) { return Request::None; }

ControlSocket::ControlSocket(Hooks hooks) : hooks_(std::move(hooks)) {}

ControlSocket::~ControlSocket() = default;

bool ControlSocket::Listen() { return false; }

QString ControlSocket::socketPath() const { return {}; }

} // namespace support
