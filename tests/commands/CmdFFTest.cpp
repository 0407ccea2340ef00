#include "commands/CmdFF.h"

#include <gtest/gtest.h>
