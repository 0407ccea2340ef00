#include "ui/ExeListView.h"
