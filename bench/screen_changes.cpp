// Watches a few points of the X screen and prints, whenever the colour at any of them changes,
// "screen MS RRGGBB..." (MS the wall-clock time in milliseconds since the epoch), until its
// standard input closes. bench/window_start_bench.mjs reads it to see when the window and the
// page's frame reached the screen, as a user sees them.
//   screen_changes X,Y [X,Y...]      (in the X server named by DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

double now_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

unsigned long colour_at(Display* display, Window root, int x, int y) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long colour = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return colour;
}

bool input_closed() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return false;
    char buffer[256];
    return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int, int>> points;
    for (int i = 1; i < argc; ++i) {
        int x = 0;
        int y = 0;
        if (std::sscanf(argv[i], "%d,%d", &x, &y) != 2) {
            std::fprintf(stderr, "usage: screen_changes X,Y [X,Y...]\n");
            return 2;
        }
        points.emplace_back(x, y);
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display || points.empty()) {
        std::fprintf(stderr, display ? "usage: screen_changes X,Y [X,Y...]\n" : "cannot open the display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    std::vector<unsigned long> last(points.size(), ~0UL);
    while (!input_closed()) {
        std::vector<unsigned long> seen;
        for (auto [x, y] : points) seen.push_back(colour_at(display, root, x, y));
        if (seen != last) {
            std::printf("screen %.1f", now_ms());
            for (unsigned long colour : seen) std::printf(" %06lx", colour & 0xffffff);
            std::printf("\n");
            std::fflush(stdout);
            last = std::move(seen);
        }
        usleep(2000);
    }
    XCloseDisplay(display);
    return 0;
}
