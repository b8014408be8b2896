// The AI client: the chat-completion call every AI operation goes through, the connection
// test, and the helpers that clean and repair model replies. Other modules include only
// this header; each AI operation adds its own header to the list below.
#pragma once

#include "ai/brainstorm.h"
#include "ai/client.h"
#include "ai/competitor_keyword_map.h"
#include "ai/competitor_keywords_scan.h"
#include "ai/competitor_listing_keywords.h"
#include "ai/connection.h"
#include "ai/full_listing.h"
#include "ai/listing.h"
#include "ai/listing_field.h"
#include "ai/reply_cleaning.h"
#include "ai/review_insights.h"
#include "ai/screenshot_template.h"
#include "ai/screenshot_texts.h"
#include "ai/translate_keywords.h"
