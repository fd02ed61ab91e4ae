#pragma once

// Scripts the editor evaluates on an element ("this") in more than one place.
namespace EditorScripts {

// Selects the element as a whole (an image before it is removed or resized).
inline constexpr char kSelectNode[]
    = "function placeCaretAfterNode(node) {if (typeof window.getSelection != \"undefined\") {var range = "
      "document.createRange();range.setStartBefore(node);range.setEndAfter(node);var selection = "
      "window.getSelection();selection.removeAllRanges();selection.addRange(range);}} placeCaretAfterNode(this);";

} // namespace EditorScripts
