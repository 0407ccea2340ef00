#include "commands/CmdPK.h"

#include <gtest/gtest.h>
