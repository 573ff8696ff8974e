// Moves the pointer of the X display in $DISPLAY the way a hand does, for idle-wakeups.sh.
//   PointerMover window          prints "x y width height" of the largest mapped top-level window
//   PointerMover move X Y        glides the pointer to X Y in small steps over about 300 ms, then leaves it there
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int printLargestWindow(Display* display)
{
    Window root = DefaultRootWindow(display), parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 1;
    long bestArea = 0;
    XWindowAttributes best;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
            (long)a.width * a.height > bestArea)
        {
            bestArea = (long)a.width * a.height;
            best = a;
        }
    }
    if (children != NULL)
        XFree(children);
    if (bestArea == 0)
        return 1;
    printf("%d %d %d %d\n", best.x, best.y, best.width, best.height);
    return 0;
}

static int glideTo(Display* display, int x, int y)
{
    Window root = DefaultRootWindow(display), rootReturn, childReturn;
    int fromX = 0, fromY = 0, winX, winY;
    unsigned int mask;
    XQueryPointer(display, root, &rootReturn, &childReturn, &fromX, &fromY, &winX, &winY, &mask);
    const int steps = 30;
    for (int i = 1; i <= steps; ++i)
    {
        XWarpPointer(display, None, root, 0, 0, 0, 0, fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps);
        XFlush(display);
        nanosleep(&(struct timespec){0, 10 * 1000 * 1000}, NULL);
    }
    XSync(display, False);
    return 0;
}

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
        return 2;
    int result = 2;
    if (argc == 2 && strcmp(argv[1], "window") == 0)
        result = printLargestWindow(display);
    else if (argc == 4 && strcmp(argv[1], "move") == 0)
        result = glideTo(display, atoi(argv[2]), atoi(argv[3]));
    XCloseDisplay(display);
    return result;
}
