#include "xscreen.h"

#include "clock.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdlib.h>

void xscreen_open(struct xscreen *x)
{
    x->display = XOpenDisplay(NULL);
    if (!x->display)
        die("no X display (run under xvfb-run -a)");
    int error_base, major, minor;
    if (!XDamageQueryExtension(x->display, &x->damage_event, &error_base))
        die("the X server has no DAMAGE extension");
    if (!XTestQueryExtension(x->display, &error_base, &error_base, &major, &minor))
        die("the X server has no XTEST extension");
    x->damage = XDamageCreate(x->display, DefaultRootWindow(x->display),
                              XDamageReportRawRectangles);
    XSync(x->display, False);
    xscreen_arm(x, (struct rect) {0, 0, 1 << 15, 1 << 15});
}

void xscreen_close(struct xscreen *x)
{
    if (!x->display)
        return;
    XDamageDestroy(x->display, x->damage);
    XCloseDisplay(x->display);
    x->display = NULL;
}

int xscreen_fd(const struct xscreen *x) { return ConnectionNumber(x->display); }

static bool overlaps(const XRectangle *r, const struct rect *a)
{
    return r->x < a->x + a->w && a->x < r->x + r->width && r->y < a->y + a->h
           && a->y < r->y + r->height;
}

void xscreen_read(struct xscreen *x)
{
    while (XPending(x->display)) {
        XEvent event;
        XNextEvent(x->display, &event);
        if (event.type != x->damage_event + XDamageNotify)
            continue;
        const XDamageNotifyEvent *d = (const XDamageNotifyEvent *)&event;
        ++x->events;
        if (!overlaps(&d->area, &x->watched))
            continue;
        const long long at = now_ns();
        if (!x->first_ns)
            x->first_ns = at;
        x->last_ns = at;
        if (!d->more)
            ++x->paints;
    }
}

void xscreen_arm(struct xscreen *x, struct rect area)
{
    xscreen_read(x); // what came before is not counted
    x->watched = area;
    x->first_ns = x->last_ns = 0;
    x->paints = x->events = 0;
}

static bool has_pid(Display *display, Window window, pid_t pid)
{
    const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    bool found = false;
    if (XGetWindowProperty(display, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data)
                == Success
        && data && count == 1 && format == 32)
        found = (pid_t) * (const unsigned long *)data == pid;
    if (data)
        XFree(data);
    return found;
}

Window xscreen_window_of(struct xscreen *x, pid_t pid)
{
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    Window found = None;
    long largest = 0;
    if (!XQueryTree(x->display, DefaultRootWindow(x->display), &root, &parent, &children, &count))
        return None;
    // The largest: the program may map small windows of its own beside its main window.
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x->display, children[i], &attributes)
            && attributes.map_state == IsViewable && has_pid(x->display, children[i], pid)
            && (long)attributes.width * attributes.height > largest) {
            found = children[i];
            largest = (long)attributes.width * attributes.height;
        }
    }
    if (children)
        XFree(children);
    return found;
}

void xscreen_move(struct xscreen *x, Window window, int left, int top)
{
    XMoveWindow(x->display, window, left, top);
    XSync(x->display, False);
}

void xscreen_click(struct xscreen *x, int left, int top)
{
    XTestFakeMotionEvent(x->display, -1, left, top, CurrentTime);
    XTestFakeButtonEvent(x->display, 1, True, CurrentTime);
    XTestFakeButtonEvent(x->display, 1, False, CurrentTime);
    XFlush(x->display);
}

void xscreen_type(struct xscreen *x, const char *text)
{
    for (const char *c = text; *c; ++c) {
        const char name[2] = {*c, '\0'};
        const KeySym symbol = *c == ' ' ? XK_space : *c == '\t' ? XK_Tab : XStringToKeysym(name);
        const KeyCode code = XKeysymToKeycode(x->display, symbol);
        if (!code)
            die("no key for '%c'", *c);
        const bool shifted = *c >= 'A' && *c <= 'Z';
        const KeyCode shift = XKeysymToKeycode(x->display, XK_Shift_L);
        if (shifted)
            XTestFakeKeyEvent(x->display, shift, True, CurrentTime);
        XTestFakeKeyEvent(x->display, code, True, CurrentTime);
        XTestFakeKeyEvent(x->display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(x->display, shift, False, CurrentTime);
    }
    XFlush(x->display);
}
