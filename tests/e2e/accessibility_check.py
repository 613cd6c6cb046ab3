#!/usr/bin/env python3
"""What a screen reader finds of the running velmora over at-spi (pyatspi).

    accessibility_check.py main ADDRESS   the main window: every control's role,
                                          name, text and whether it shows; the
                                          clock's text is the time and moves
    accessibility_check.py menu ITEM...   the system menu that is open: its items
                                          in order, each NAME:on or NAME:off
                                          (whether it can be chosen)
    accessibility_check.py about          the About box: a dialog, and its controls
    accessibility_check.py names SECONDS  the main window's name changes over
                                          SECONDS: each says a new name, about
                                          one a second (the clock's)

Prints one line per control checked and "ok"; the first difference ends it
with status 1, saying what was found.
"""
import re
import sys
import time

import pyatspi

# The main window's controls in template order: role, name, text (None: no
# Text interface), showing. The clock's text is the time: CLOCK stands for it.
CLOCK = object()
MAIN = [
    ("label", "本机时间:", "本机时间:", False),
    ("label", "校时时间:", "校时时间:", False),
    ("push button", "对时", None, False),
    ("label", CLOCK, CLOCK, True),
    ("label", "", "", False),
    ("label", "", "", False),
    ("label", "ORBIQUE网络对时模块", "ORBIQUE网络对时模块", False),
    ("push button", "退出", None, False),
    ("label", "Tarvesk", "Tarvesk", False),
    ("label", "服务器IP地址：", "服务器IP地址：", False),
    ("text", "服务器IP地址", "ADDRESS", False),
    ("label", "延迟时间：", "延迟时间：", False),
]
ABOUT = [
    ("icon", "Velmora", "", True),
    ("label", "Velmora 1.0", "Velmora 1.0", True),
    ("label", "版权所有 (C) 2026 Tarvesk", "版权所有 (C) 2026 Tarvesk", True),
    ("push button", "确定", None, True),
]
CLOCK_TEXT = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$")


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def application():
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "velmora":
                return app
        time.sleep(0.2)
    fail("no application named velmora on the accessibility bus")


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def window(role, name):
    for child in children(application()):
        if child.getRoleName() == role and child.name == name:
            return child
    found = [(c.getRoleName(), c.name) for c in children(application())]
    fail(f"no {role} named {name!r} among the application's windows: {found}")


def controls_of(win):
    panels = children(win)
    if len(panels) != 1 or panels[0].getRoleName() != "panel":
        fail(f"{win.name!r} does not hold one panel: {[p.getRoleName() for p in panels]}")
    return children(panels[0])


def check_controls(win, table, address=None):
    controls = controls_of(win)
    if len(controls) != len(table):
        fail(f"{win.name!r} has {len(controls)} controls, want {len(table)}")
    clock = None
    for index, (control, (role, name, text, showing)) in enumerate(zip(controls, table)):
        if text == "ADDRESS":
            text = address
        found = (control.getRoleName(), control.name, text_of(control),
                 control.getState().contains(pyatspi.STATE_SHOWING))
        if name is CLOCK:
            if not CLOCK_TEXT.match(found[1]) or found[2] != found[1] or found[0] != role or not found[3]:
                fail(f"control {index}: the clock reads {found}, want a label whose name and text are the time")
            clock = control
        elif found != (role, name, text, showing):
            fail(f"control {index}: {found}, want {(role, name, text, showing)}")
        print(f"  {index}: {found}")
    return controls, clock


def check_description(win, want):
    """The dialog's description: what a reader says after its caption."""
    found = win.description
    if (want.match(found) is None) if hasattr(want, "match") else found != want:
        fail(f"{win.name!r} is described as {found!r}, want {getattr(want, 'pattern', want)!r}")
    # Its texts are related to it, so that a reader says them once, as its description.
    targets = {r.getTarget(i).name for r in win.getRelationSet()
               if r.getRelationType() == pyatspi.RELATION_DESCRIBED_BY for i in range(r.getNTargets())}
    print(f"  {win.name!r} described as {found!r}, by {sorted(targets)}")
    return targets


def check_main(address):
    win = window("dialog", "ORBIQUE")
    controls, clock = check_controls(win, MAIN, address)
    if check_description(win, CLOCK_TEXT) != {clock.name}:
        fail("the main window is not described by its clock alone (the one text that shows)")
    # The address field and its label name each other.
    field, label = controls[10], controls[9]
    relations = {(r.getRelationType(), r.getTarget(0).name) for r in field.getRelationSet()}
    if (pyatspi.RELATION_LABELLED_BY, label.name) not in relations:
        fail(f"the address field is not labelled by {label.name!r}: {relations}")
    # The clock's text is the local time shown, and moves with it.
    first = text_of(clock)
    shown = time.strptime(first, "%Y-%m-%d %H:%M:%S")
    if abs(time.mktime(shown) - time.time()) > 3:
        fail(f"the clock reads {first}, the time is {time.strftime('%Y-%m-%d %H:%M:%S')}")
    deadline = time.monotonic() + 5
    while text_of(clock) == first:
        if time.monotonic() > deadline:
            fail(f"the clock's text stays {first!r}")
        time.sleep(0.1)
    print(f"  the clock's text moved from {first} to {text_of(clock)}")


def check_menu(items):
    menus = [m for w in children(application()) if w.getRoleName() == "window"
             for m in children(w) if m.getRoleName() == "menu"]
    if len(menus) != 1:
        fail(f"{len(menus)} menus are open, want the system menu")
    found = [f"{i.name}:{'on' if i.getState().contains(pyatspi.STATE_SENSITIVE) else 'off'}"
             for i in children(menus[0]) if i.getRoleName() == "menu item"]
    print(f"  system menu: {' '.join(found)}")
    if found != items:
        fail(f"the system menu holds {found}, want {items}")


def check_about():
    win = window("dialog", "Velmora")
    check_controls(win, ABOUT)
    if check_description(win, "Velmora 1.0 版权所有 (C) 2026 Tarvesk") != {"Velmora 1.0", "版权所有 (C) 2026 Tarvesk"}:
        fail("the About box is not described by its two texts")


def check_names(seconds):
    """Every name change the program sends is a change: the clock is set twice
    a second and its name changes once a second. Counted on the bus itself, as
    the library under pyatspi drops a change that repeats the name it holds."""
    import os
    import subprocess
    from gi.repository import GLib
    rule = "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange',arg0='accessible-name'"
    monitor = subprocess.Popen(["dbus-monitor", "--address", os.environ["AT_SPI_BUS_ADDRESS"], rule],
                               stdout=subprocess.PIPE, text=True)
    # The program sends an event only while a reader listens for it.
    listener = lambda event: None
    pyatspi.Registry.registerEventListener(listener, "object:property-change:accessible-name")
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(listener, "object:property-change:accessible-name")
    monitor.terminate()
    output = monitor.communicate(timeout=10)[0]
    events = []
    source = None
    for line in output.splitlines():
        found = re.search(r"path=(\S+);", line)
        if found:
            source = found.group(1)
            continue
        found = re.match(r'\s+variant\s+string "(.*)"$', line)
        if found and source is not None:
            events.append((source, found.group(1)))
            source = None
    last = {}
    repeated = 0
    for source, name in events:
        if last.get(source) == name:
            repeated += 1
        last[source] = name
    print(f"  {len(events)} name changes in {seconds:g} s, {repeated} of them repeating the name")
    if repeated:
        fail(f"{repeated} of {len(events)} name changes repeat the name")
    if not seconds - 1 <= len(events) <= seconds + 1:
        fail(f"{len(events)} name changes in {seconds:g} s, want one a second")


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "main":
        check_main(sys.argv[2])
    elif what == "menu":
        check_menu(sys.argv[2:])
    elif what == "about":
        check_about()
    elif what == "names":
        check_names(float(sys.argv[2]))
    else:
        fail(f"unknown check {what}")
    print("ok")
