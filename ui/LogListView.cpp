#include "ui/LogListView.h"
