#include "commands/CmdEX.h"

#include <gtest/gtest.h>
