#include "commands/CmdBL.h"

#include <gtest/gtest.h>
