// Filling of prompt templates. The prompts are kept as the exact texts the model sees, with
// placeholders: "{}" takes the next value in order, "{N}" takes the N-th value (from 0) and
// does not move the order on. Values go in verbatim: braces inside an app idea or a keyword
// are never read as placeholders.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kavrel::ai {

// A placeholder without a value (a template/values mismatch) is left in the text as is, so
// the fault shows in the request instead of silently dropping words.
std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> values);

}  // namespace kavrel::ai
