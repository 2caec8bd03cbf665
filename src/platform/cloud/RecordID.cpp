#include "platform/cloud/RecordID.h"
