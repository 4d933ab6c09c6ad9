// What a click on a form's control does: each form lists its controls with their
// actions, and the control the button is released on runs its own.
#pragma once

#include <functional>
#include <initializer_list>

#include "skin/UxBaseControl.h"

struct Click {
    const CUxBaseControl* control;
    std::function<void()> action;
};

// Runs the action of `hit`; false when it is no control of the list, or one without
// an action (the click then goes on as the form's own).
inline bool RunClick(const CUxBaseControl* hit, std::initializer_list<Click> clicks) {
    for (const Click& c : clicks) {
        if (hit && hit == c.control && c.action) {
            c.action();
            return true;
        }
    }
    return false;
}
