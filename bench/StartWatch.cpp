// Times a program's start from outside: it starts the program and waits, through the X server's
// map notifications on the root window, until a window with the first title and then one with
// the second title are mapped; prints the microseconds from the start to that second map.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Starts a program and measures how long it takes until its second window is mapped. The root
// window is watched before the program is spawned, so no early map can be missed. The loop then
// takes X events, looks up the title of each mapped window and insists that the two titles appear
// in order. Every way out after the spawn ends and reaps the child or finds it already ended.
// Success prints one number to standard output; failures go to standard error with a nonzero exit
// code.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The 0 asks the server to create the atom if it does not exist yet, so the name is usable before
// any program has set it. Replies are allocated by xcb and freed by the caller.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // The length of 256 counts 4-byte units, so up to 1024 bytes of a title are read. A window
    // that is already gone, or a property of another type, gives an empty string.
    auto* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 256), nullptr);
    std::string value;
    if (reply != nullptr) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return value;
}

int Fail(const char* message, pid_t child) {
    std::fprintf(stderr, "start watch: %s\n", message);
    // A child of 0 means there is nothing to end. The test matters, because kill with 0 would
    // signal this process's own group.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: %s FIRST-TITLE SECOND-TITLE -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string firstTitle = argv[1];
    const std::string secondTitle = argv[2];

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        return Fail("no X display", 0);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked request waits for the server's answer, so the watch is in force before the
    // program starts.
    if (xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        return Fail("cannot watch the root window", 0);
    }
    // Both atoms are fetched before the clock starts, which keeps their round trips out of the
    // figure.
    const xcb_atom_t netName = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");

    pid_t child = 0;
    const auto started = Clock::now();
    // The program is given as a path, since posix_spawn does not search PATH. The arguments from
    // argv[4] on are passed along, ended by argv's own null.
    if (posix_spawn(&child, argv[4], nullptr, nullptr, argv + 4, environ) != 0) {
        return Fail("cannot start the program", 0);
    }
    bool firstSeen = false;
    const auto deadline = started + std::chrono::seconds(60);
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline) {
        // The queue is asked before poll, because xcb may already have read events from the socket
        // while waiting for a property reply, and poll would not report those.
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (event == nullptr) {
            if (xcb_connection_has_error(connection)) {
                return Fail("lost the X display", child);
            }
            int status = 0;
            // A child found here has just been reaped, so Fail gets 0 and does not signal a
            // process ID that is no longer in use.
            if (waitpid(child, &status, WNOHANG) == child) {
                return Fail("the program ended before its windows were shown", 0);
            }
            // Waits for up to 10 ms, so the deadline and the child's end are still checked when no
            // events come.
            poll(&descriptor, 1, 10);
            continue;
        }
        // Taken before the title is requested, so those round trips do not lengthen the measured
        // start.
        const auto received = Clock::now();
        // The top bit only marks events sent by another client: 0x93 and 0x13 both mean a map
        // notification.
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
        std::free(event);
        if (!mapped) {
            continue;
        }
        std::string title = Property(connection, window, netName, utf8);
        // Falls back to the older WM_NAME property for windows without a UTF-8 title.
        if (title.empty()) {
            title = Property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        }
        if (title == firstTitle) {
            firstSeen = true;
        } else if (title == secondTitle) {
            if (!firstSeen) {
                return Fail("the second window came before the first", child);
            }
            // The measurement is complete, so the program is ended at once and reaped before the
            // result is printed.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(received - started).count();
            std::printf("%lld\n", static_cast<long long>(micros));
            xcb_disconnect(connection);
            return 0;
        }
    }
    return Fail("no window within 60 s", child);
}
