#pragma once
#include <string>

#include "support/result.h"
#include "update/run.h"
