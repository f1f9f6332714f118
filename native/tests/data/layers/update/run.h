#pragma once
#include "install/blobs.h"
