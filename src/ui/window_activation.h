#pragma once

#include <QByteArray>

class QWidget;

// Raises window and gives it the keyboard focus even while another program has the focus. A
// bring-to-front request from a second start stands for the user's own action, but it reaches
// this process without an input event of the user's, so the desktop's focus-stealing prevention
// would turn a plain activation down. On X11 the request goes to the window manager as a pager's
// (which it grants without comparing time stamps), or, with no window manager, straight to the
// X server at its current time. Elsewhere the platform's own activation is all there is: on
// Wayland the compositor hands the focus over only against an activation token that stands for
// the user's action. A later start gets one from its launcher (XDG_ACTIVATION_TOKEN) and passes it
// on; given here, it is put where Qt's Wayland activation takes it from, the same variable, just
// before the window asks for activation.
void BringWindowToFront(QWidget& window, const QByteArray& activationToken = {});
