#include "support/ControlSocket.h"

#include <gtest/gtest.h>
