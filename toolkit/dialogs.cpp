#include "toolkit/dialogs.h"
