#include "QuillCore/LogTypes.h"
