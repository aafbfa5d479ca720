#include "testhost/ScreenWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

struct ScreenWatch::Buffer
{
    XShmSegmentInfo segment {}; // shmaddr null: `image` came through the connection
    size_t capacity = 0;
    XImage* image = nullptr; // over the segment: the last area read into it
    juce::Rectangle<int> area;

    size_t size() const { return (size_t) image->bytes_per_line * (size_t) image->height; }
};

namespace
{
/** An image of the area over the segment (no request to the server). */
XImage* imageOver (Display* display, XShmSegmentInfo& segment, juce::Rectangle<int> area)
{
    const auto screen = DefaultScreen (display);
    auto* image = XShmCreateImage (display, DefaultVisual (display, screen), (unsigned) DefaultDepth (display, screen), ZPixmap, nullptr,
                                   &segment, (unsigned) area.getWidth(), (unsigned) area.getHeight());
    if (image != nullptr)
        image->data = segment.shmaddr;
    return image;
}
} // namespace

ScreenWatch::~ScreenWatch()
{
    release (0);
    release (1);
    if (display != nullptr)
        XCloseDisplay (display);
}

void ScreenWatch::release (int slot)
{
    auto*& buffer = buffers[slot];
    if (buffer == nullptr)
        return;
    // An image made by XShmCreateImage leaves the shared memory alone when destroyed.
    if (buffer->image != nullptr)
        XDestroyImage (buffer->image);
    if (buffer->segment.shmaddr != nullptr)
    {
        XShmDetach (display, &buffer->segment);
        XSync (display, False);
        shmdt (buffer->segment.shmaddr);
    }
    delete buffer;
    buffer = nullptr;
}

void ScreenWatch::prepare()
{
    if (opened)
        return;
    opened = true;
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    screen = { DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
    sharedMemory = XShmQueryExtension (display) && makeShared (0) && makeShared (1);
}

bool ScreenWatch::makeShared (int slot)
{
    auto made = std::make_unique<Buffer>();
    auto* whole = imageOver (display, made->segment, screen);
    if (whole == nullptr)
        return false;
    made->capacity = (size_t) whole->bytes_per_line * (size_t) whole->height;
    made->segment.shmid = shmget (IPC_PRIVATE, made->capacity, IPC_CREAT | 0600);
    auto* address = made->segment.shmid >= 0 ? shmat (made->segment.shmid, nullptr, 0) : (void*) -1;
    // Marked for removal at once: it goes when both sides have let go of it, also when this process ends early.
    if (made->segment.shmid >= 0)
        shmctl (made->segment.shmid, IPC_RMID, nullptr);
    if (address == (void*) -1)
    {
        XDestroyImage (whole);
        return false;
    }
    made->segment.shmaddr = whole->data = (char*) address;
    made->segment.readOnly = False;
    // A server that cannot reach this memory (on another machine) refuses the attach with an
    // error, not a status: caught here, so the looks go through the connection instead.
    static bool attachRefused = false;
    attachRefused = false;
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) -> int {
        attachRefused = true;
        return 0;
    });
    const bool requested = XShmAttach (display, &made->segment);
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    // The whole screen once, so that both processes have touched every page before a look.
    const bool filled = requested && ! attachRefused && XShmGetImage (display, DefaultRootWindow (display), whole, 0, 0, AllPlanes);
    if (filled)
    {
        volatile char sum = 0;
        for (size_t i = 0; i < made->capacity; i += 4096)
            sum = sum + made->segment.shmaddr[i];
    }
    XDestroyImage (whole);
    if (! filled)
    {
        if (requested && ! attachRefused)
            XShmDetach (display, &made->segment);
        shmdt (address);
        return false;
    }
    buffers[slot] = made.release();
    return true;
}

ScreenWatch::Buffer* ScreenWatch::read (juce::Rectangle<int> area)
{
    // The server gives no pixels outside the screen.
    if (! screen.contains (area))
        return nullptr;
    const int slot = last == 0 ? 1 : 0;
    const auto root = DefaultRootWindow (display);
    if (sharedMemory)
    {
        auto* buffer = buffers[slot];
        if (buffer->image == nullptr || buffer->image->width != area.getWidth() || buffer->image->height != area.getHeight())
        {
            if (buffer->image != nullptr)
                XDestroyImage (buffer->image);
            buffer->image = imageOver (display, buffer->segment, area);
        }
        if (buffer->image == nullptr || ! XShmGetImage (display, root, buffer->image, area.getX(), area.getY(), AllPlanes))
            return nullptr;
        buffer->area = area;
        return buffer;
    }
    // Without shared memory: through the connection, each image kept until the next but one look.
    auto* image = XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes,
                             ZPixmap);
    if (image == nullptr)
        return nullptr;
    release (slot);
    buffers[slot] = new Buffer();
    buffers[slot]->image = image;
    buffers[slot]->area = area;
    return buffers[slot];
}

bool ScreenWatch::changed (juce::Rectangle<int> area)
{
    prepare();
    if (display == nullptr || area.isEmpty())
        return false;

    const auto* now = read (area);
    if (now == nullptr)
        return false;
    looked = true;
    const auto* before = last >= 0 ? buffers[last] : nullptr;
    const bool same = before != nullptr && before->image != nullptr && before->area == area && before->size() == now->size()
        && std::memcmp (before->image->data, now->image->data, now->size()) == 0;
    if (! same)
        last = now == buffers[0] ? 0 : 1;
    return ! same;
}
