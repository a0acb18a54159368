#pragma once
#include <string>

namespace shell {

struct WindowEvent {
    enum class Kind { Focused, Destroyed, CloseRequested, Moved, Resized, Other };
    Kind kind = Kind::Other;
    bool focused = false;  // for Focused: gained (true) or lost (false)
};

struct MenuEvent {
    std::string id;
};

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class ButtonState { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    ButtonState state = ButtonState::Up;
};

// An event of the run loop. Only exit requests matter to the program; they can be held back.
struct RunEvent {
    enum class Kind { ExitRequested, Exit, Ready, Other };
    Kind kind = Kind::Other;
    int exit_code = 0;
    bool restart = false;  // a restart cannot be held back
    bool prevented = false;
    void prevent_exit() { prevented = true; }
};

}  // namespace shell
