#pragma once

// The scan data model in one include.
#include "core/models/KorvaneError.h"
#include "core/models/ReportSummary.h"
#include "core/models/ScanIssue.h"
#include "core/models/ScanProgress.h"
#include "core/models/ScanReport.h"
#include "core/models/Severity.h"
