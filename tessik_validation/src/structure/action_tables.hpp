#pragma once

// The names the action inspection compares against, as exact name bytes.

#include <array>
#include <string_view>

namespace tessik::actions {

// Action types (/S) that PDF/A-1 allows.
inline constexpr std::array<std::string_view, 6> pdfa1_action_types = {
    "GoTo", "GoToR", "Thread", "URI", "Named", "SubmitForm",
};

// PDF/A-2 and PDF/A-3 add actions that go to embedded documents.
inline constexpr std::array<std::string_view, 7> pdfa2_action_types = {
    "GoTo", "GoToR", "GoToE", "Thread", "URI", "Named", "SubmitForm",
};

// Named actions (/N) that only move between pages.
inline constexpr std::array<std::string_view, 4> page_navigation_names = {
    "NextPage", "PrevPage", "FirstPage", "LastPage",
};

// The additional-actions keys examined per owner, in the order they are examined; other keys
// are not triggers the rules judge.
inline constexpr std::array<std::string_view, 5> catalog_trigger_keys = {"WC", "WS", "DS", "WP", "DP"};
inline constexpr std::array<std::string_view, 2> page_trigger_keys = {"O", "C"};
inline constexpr std::array<std::string_view, 10> annotation_trigger_keys = {
    "E", "X", "D", "U", "Fo", "Bl", "PO", "PC", "PV", "PI",
};
inline constexpr std::array<std::string_view, 4> field_trigger_keys = {"K", "F", "V", "C"};

}  // namespace tessik::actions
