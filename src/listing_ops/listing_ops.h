// Work on listings that both front ends share: the window's commands and the command line
// call these, so they live below both. Today: rewriting the headline texts of screenshot
// slides for one app in one language, and localising a listing's text fields.
#pragma once

#include "listing_ops/listing_fields.h"
#include "listing_ops/slide_texts.h"
