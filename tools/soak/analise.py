"""Compares what the call panel heard with what the database recorded.

An announcement and a record are the same call when they name the same
ticket (number, queue type's nickname, day) and the same station: the desk
number of the message belongs to one station, whose queue selection is what
the call writes in NR_GUICHE_CHAMOU.
"""
import datetime
import re
from collections import defaultdict

# Desk numbers in a soak run are below 100, so the desk field is two digits.
MESSAGE = re.compile(r"^(\d{2})(\d{3,})(.*)$", re.S)

# A failure is reported to its operator when a box appears at that console
# this long after the announcement's connection closed (or while it was open):
# the commit that follows the announcement may wait out the console's bound of
# 5 s on a silent server, and the report is due within 6 s of the silence.
REPORT_WINDOW = 8.0


def parse_listener_log(text):
    """Connections of the listener's log: dicts with accepted, closed, peer,
    raw (bytes)."""
    out = []
    for line in text.splitlines():
        f = line.split("\t")
        if len(f) != 5:
            continue
        out.append({"accepted": float(f[0]), "closed": float(f[1]), "peer": f[2], "raw": bytes.fromhex(f[4])})
    return out


def parse_message(raw):
    """(desk, ticket, nickname) of a call message, or None."""
    m = MESSAGE.match(raw.decode("cp1252", "replace"))
    if not m:
        return None
    return int(m.group(1)), int(m.group(2)), m.group(3)


def day_of(t):
    return datetime.date.fromtimestamp(t)


def ticket_name(key):
    ticket, nick, day = key
    return "%s %03d (%s)" % (nick, ticket, day.isoformat())


def analyse(connections, stations, records, boxes, called_since=None):
    """stations: desk number -> dict(name, selecao); records: dicts with senha,
    apelido, day (date), status, nr_guiche, called_at (timestamp or None);
    boxes: dicts with time, station (name), text.

    Records are the tickets whose STATUS is called; those called before
    called_since (a timestamp) are the day's earlier calls and left out."""
    by_selecao = {s["selecao"]: desk for desk, s in stations.items()}
    result = {
        "connections": len(connections),
        "empty_connections": 0,
        "malformed": [],
        "unknown_desk": [],
        "announcements": [],
    }
    for c in connections:
        if not c["raw"]:
            result["empty_connections"] += 1
            continue
        parsed = parse_message(c["raw"])
        if parsed is None:
            result["malformed"].append(c)
            continue
        desk, ticket, nick = parsed
        if desk not in stations:
            result["unknown_desk"].append(c)
            continue
        result["announcements"].append({
            "desk": desk,
            "station": stations[desk]["name"],
            "key": (ticket, nick[:3], day_of(c["accepted"])),
            "accepted": c["accepted"],
            "closed": c["closed"],
        })

    called = [r for r in records if r["status"] == "1" and
              (called_since is None or r["called_at"] is None or r["called_at"] >= called_since)]
    recorded = {((r["senha"], (r["apelido"] or "")[:3], r["day"]), r["nr_guiche"]) for r in called}
    result["records"] = called

    announced_by = defaultdict(list)
    for a in result["announcements"]:
        announced_by[a["key"]].append(a["desk"])
    result["announced_more_than_once"] = {k: v for k, v in announced_by.items() if len(v) > 1}
    result["announced_by_two_desks"] = {k: sorted(set(v)) for k, v in announced_by.items() if len(set(v)) > 1}

    rows_of = defaultdict(list)
    for r in records:
        rows_of[(r["senha"], (r["apelido"] or "")[:3], r["day"])].append(r)

    def what_the_database_holds(key):
        rows = rows_of.get(key, [])
        desks = ["desk %02d" % by_selecao[r["nr_guiche"]] if r["nr_guiche"] in by_selecao else
                 "NR_GUICHE_CHAMOU %s" % r["nr_guiche"] for r in rows if r["status"] == "1"]
        if desks:
            return "recorded as called by " + ", ".join(desks)
        if rows:
            return "in the database with status %s" % ", ".join(repr(r["status"] or None) for r in rows)
        return "no such ticket in the database"

    boxes_at = defaultdict(list)
    for b in boxes:
        boxes_at[b["station"]].append(b)
    not_recorded = []
    for a in result["announcements"]:
        if (a["key"], stations[a["desk"]]["selecao"]) in recorded:
            continue
        later = [b for b in boxes_at[a["station"]] if a["accepted"] - 0.5 <= b["time"]]
        seen = [b for b in later if b["time"] <= a["closed"] + REPORT_WINDOW]
        # A report that came too late still says when, for the one who reads
        # the run's report.
        late = min(later, key=lambda b: b["time"]) if later and not seen else None
        not_recorded.append(dict(a, reported=bool(seen), boxes=[b["text"] for b in seen],
                                 late_box=(late["time"] - a["closed"], late["text"]) if late else None,
                                 database=what_the_database_holds(a["key"])))
    result["announced_not_recorded"] = not_recorded

    heard = {(a["key"], stations[a["desk"]]["selecao"]) for a in result["announcements"]}
    result["recorded_not_announced"] = [
        dict(r, desk=by_selecao.get(r["nr_guiche"]))
        for r in called
        if ((r["senha"], (r["apelido"] or "")[:3], r["day"]), r["nr_guiche"]) not in heard
    ]
    return result


def parse_probe_log(text):
    """The stall probe's log: dict with pings (serial, station, due, sent),
    answers (serial -> received), mapped (window id -> list of times), clock
    (station -> times its clock was seen to change), gone (station -> time),
    cpu ((user, system) or None)."""
    out = {"pings": [], "answers": {}, "mapped": defaultdict(list), "gone": {}, "cpu": None,
           "clock": defaultdict(list)}
    for line in text.splitlines():
        f = line.split("\t")
        try:
            if f[0] == "P" and len(f) == 5:
                out["pings"].append((int(f[1]), f[2], float(f[3]), float(f[4])))
            elif f[0] == "A" and len(f) == 3:
                out["answers"].setdefault(int(f[1]), float(f[2]))
            elif f[0] == "M" and len(f) == 3:
                out["mapped"][int(f[1])].append(float(f[2]))
            elif f[0] == "K" and len(f) == 3:
                out["clock"][f[1]].append(float(f[2]))
            elif f[0] == "G" and len(f) == 3:
                out["gone"].setdefault(f[1], float(f[2]))
            elif f[0] == "C" and len(f) == 3:
                out["cpu"] = (float(f[1]), float(f[2]))
        except ValueError:
            continue
    return out


def stalls(pings, answers, until):
    """How long each station's event loop was held, ping by ping: station ->
    list of (sent, held) in the order sent.

    A ping waits at most until any later ping to the same window is answered
    (answers come back in order, so a ping lost on the way is no stall); one
    no answer follows waits until `until[station]` (the end of the probe, or
    the console's end): a loop that never comes back is the longest stall."""
    by_station = defaultdict(list)
    for serial, station, _due, sent in pings:
        by_station[station].append((serial, sent))
    out = {}
    for station, ps in by_station.items():
        ps.sort()
        first_answer = None
        held = []
        for serial, sent in reversed(ps):
            got = answers.get(serial)
            if got is not None and (first_answer is None or got < first_answer):
                first_answer = got
            end = first_answer if first_answer is not None else until.get(station, sent)
            held.append((sent, max(end - sent, 0.0)))
        held.reverse()
        out[station] = held
    return out


def longest(held, start=None, end=None):
    """(held, sent) of the longest stall that overlaps [start, end] (all of
    them without bounds); (0.0, None) when there is none."""
    best = (0.0, None)
    for sent, h in held:
        if start is not None and sent + h < start:
            continue
        if end is not None and sent > end:
            continue
        if h > best[0]:
            best = (h, sent)
    return best


def episodes(held, threshold):
    """Stalls longer than threshold, overlapping ones merged: list of
    (from, to, longest held)."""
    out = []
    for sent, h in held:
        if h <= threshold:
            continue
        if out and sent <= out[-1][1]:
            f, t, m = out[-1]
            out[-1] = (f, max(t, sent + h), max(m, h))
        else:
            out.append((sent, sent + h, h))
    return out


def mapped_at(mapped, window, seen):
    """When a box seen at `seen` was mapped: the latest map of that window
    no later than it; `seen` itself when the probe did not see it."""
    times = [t for t in mapped.get(window, []) if t <= seen + 0.05]
    return max(times) if times else seen


# A press is answered when its console announces a call or shows a box this
# long after it: the console's bound of 5 s on a silent server, and a margin.
PRESS_ANSWER = 10.0


def silent_stretches(presses, announcements, boxes, records, min_presses=3, min_span=30.0):
    """Stretches of a console's presses that came to nothing while tickets
    were waiting: no call announced from its desk, no box at it. A console
    whose window still paints but whose calls never start again is stuck as
    surely as one that does not answer at all.

    presses: dicts with time, station; announcements and boxes as analyse()
    has them; records with created_at and called_at (timestamps or None).
    Returns station -> list of (first press, last press, presses)."""
    def waiting(t):
        return any(r.get("created_at") is not None and r["created_at"] <= t - 1.0 and
                   (r["status"] != "1" or r["called_at"] is None or r["called_at"] > t) for r in records)

    outcomes = defaultdict(list)
    for a in announcements:
        outcomes[a["station"]].append(a["accepted"])
    for b in boxes:
        outcomes[b["station"]].append(b["time"])
    out = {}
    by_station = defaultdict(list)
    for p in presses:
        by_station[p["station"]].append(p["time"])
    for station, times in by_station.items():
        seen = sorted(outcomes[station])
        stretches = []
        run = []

        def close_run():
            if len(run) >= min_presses and run[-1] - run[0] >= min_span:
                stretches.append((run[0], run[-1], len(run)))

        for t in sorted(times):
            answered = any(t <= o <= t + PRESS_ANSWER for o in seen)
            # An outcome since the last press of the run ends it: the console
            # was doing its work meanwhile.
            broken = run and any(run[-1] <= o < t for o in seen)
            if answered or broken or not waiting(t):
                close_run()
                run = []
            if not answered and waiting(t):
                run.append(t)
        close_run()
        if stretches:
            out[station] = stretches
    return out


def clock_still(changes, start, end):
    """How long the clock stood still, as stalls() gives a ping's hold: a
    list of (from, length) between the times it was seen to change, from
    start to end. A window that stops painting shows the same time however
    its loop answers pings."""
    times = [start] + sorted(t for t in changes if start < t < end) + [end]
    return [(a, b - a) for a, b in zip(times, times[1:])]
