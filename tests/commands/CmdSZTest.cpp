#include "commands/CmdSZ.h"

#include <gtest/gtest.h>
