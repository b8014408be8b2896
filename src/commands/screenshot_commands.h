// The screenshot pages' commands: saved screenshot projects, the installed fonts of the
// editor's font menu, AI slide templates, and AI headlines and translations of slide texts.
#pragma once

#include <any>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/routes.h"
#include "json/json.h"

namespace kavrel::commands {

// The font menu's list from the families the system gives: names starting with "." or "#"
// (the system's private faces) dropped, the rest sorted stably by their full Unicode
// lower-case forms compared byte by byte, and a name equal byte for byte to the one before
// it dropped.
std::vector<std::string> font_menu(std::vector<std::string> families);

// The line that tells the model which app the headlines are for: "{app} — {subtitle}", or
// with an empty subtitle the keywords joined with ", ".
std::string screenshot_app_context(std::string_view app_name, std::string_view subtitle,
                                   const std::vector<std::string>& keywords);

// The commands (arguments as in the routing table).
//
// Saved projects keep their slides' images apart (image_assets/): saving moves inline images
// into the project's asset map, loading one project puts them back inline, the list carries
// neither slides nor images.
CommandResult cmd_save_screenshot_project(CommandContext& context);
CommandResult cmd_get_screenshot_projects(CommandContext& context);
CommandResult cmd_get_screenshot_project(CommandContext& context);
CommandResult cmd_delete_screenshot_project(CommandContext& context);
CommandResult cmd_list_system_fonts(CommandContext& context);
CommandResult cmd_generate_screenshot_template(CommandContext& context);
CommandResult cmd_regenerate_screenshot_texts(CommandContext& context);
CommandResult cmd_translate_screenshot_texts(CommandContext& context);

// The record decoder of cmd_save_screenshot_project's "project" (a db::ScreenshotProject),
// for the routing table.
std::expected<std::any, std::string> decode_screenshot_project(
    const json::Json& value, const std::vector<RepeatedKey>& repeated);

}  // namespace kavrel::commands
