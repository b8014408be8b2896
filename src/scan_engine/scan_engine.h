// The keyword scan engine's public face: the progress listener, the scan request and
// run_full_scan, and the store-search tasks the scan's steps share.
#pragma once

#include "scan_engine/listener.h"
#include "scan_engine/scan.h"
#include "scan_engine/scan_claim.h"
#include "scan_engine/search_tasks.h"
