#include "ui/MainFrame.h"
