#pragma once

// The Linux layer for what the product's design takes from the operating system: known folders,
// the own module's path, dynamic libraries, bounded reading of regular files, ctime-shaped time
// text, fixed standard-library error texts and locale-independent number text.
#include "platform/CTimeText.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileRead.h"
#include "platform/KnownFolders.h"
#include "platform/ModulePath.h"
#include "platform/NumberText.h"
#include "platform/StdErrors.h"
