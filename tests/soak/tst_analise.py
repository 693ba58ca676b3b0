#!/usr/bin/env python3
"""How the soak run matches what the call panel heard with what the database
recorded: the ticket by number, queue nickname and day, the station by its
desk number on the panel and by its queue selection in NR_GUICHE_CHAMOU.

    tst_analise.py TOOLS_SOAK_DIR
"""
import datetime
import sys
import time
import unittest

sys.path.insert(0, sys.argv.pop(1))
sys.dont_write_bytecode = True
import analise  # noqa: E402

T0 = time.mktime((2026, 3, 2, 10, 0, 0, 0, 0, -1))
DAY = datetime.date(2026, 3, 2)
STATIONS = {1: {"name": "01", "selecao": "101"}, 2: {"name": "02", "selecao": "102"}}


def conn(at, raw):
    return {"accepted": T0 + at, "closed": T0 + at + 0.01, "peer": "127.0.0.1:1", "raw": raw}


def rec(senha, apelido, selecao, day=DAY, status="1", at=1.0):
    return {"senha": senha, "apelido": apelido, "day": day, "status": status, "nr_guiche": selecao,
            "called_at": T0 + at}


def box(at, station, text="erro"):
    return {"time": T0 + at, "station": station, "text": text}


class Analyse(unittest.TestCase):
    def test_messages(self):
        cases = [
            (b"05042PRE", (5, 42, "PRE")),
            (b"051234PRE", (5, 1234, "PRE")),   # a longer ticket number moves the nickname
            (b"12007EX", (12, 7, "EX")),
            (b"01003", (1, 3, "")),
            (b"01003CON\xc7", (1, 3, "CON\u00c7")),  # Windows-1252
            (b"5PRE", None),
            (b"", None),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                self.assertEqual(analise.parse_message(raw), expected)

    def test_a_ticket_called_by_two_desks(self):
        # Desk 1 calls first; desk 2, whose list was older, calls it again
        # and overwrites the record.
        r = analise.analyse([conn(0, b"01007CON"), conn(3, b"02007CON")], STATIONS,
                            [rec(7, "CONSULTA", "102")], [])
        self.assertEqual(r["announced_by_two_desks"], {(7, "CON", DAY): [1, 2]})
        self.assertEqual([(a["desk"], a["reported"], a["database"]) for a in r["announced_not_recorded"]],
                         [(1, False, "recorded as called by desk 02")])
        self.assertEqual(r["recorded_not_announced"], [])

    def test_same_number_is_another_ticket_in_another_queue_or_day(self):
        other_day = DAY + datetime.timedelta(days=1)
        r = analise.analyse([conn(0, b"01007CON"), conn(5, b"02007PRE"), conn(86400, b"02007CON")], STATIONS,
                            [rec(7, "CONSULTA", "101"), rec(7, "PREFERENCIAL", "102"),
                             rec(7, "CONSULTA", "102", day=other_day)], [])
        self.assertEqual(r["announced_more_than_once"], {})
        self.assertEqual(r["announced_not_recorded"], [])
        self.assertEqual(r["recorded_not_announced"], [])

    def test_the_desk_is_found_by_queue_selection_not_desk_number(self):
        # Desk 1's call recorded with "1" (a desk number) is not its record.
        r = analise.analyse([conn(0, b"01009CON")], STATIONS, [rec(9, "CONSULTA", "1")], [])
        self.assertEqual([a["database"] for a in r["announced_not_recorded"]],
                         ["recorded as called by NR_GUICHE_CHAMOU 1"])
        self.assertEqual(len(r["recorded_not_announced"]), 1)
        self.assertIsNone(r["recorded_not_announced"][0]["desk"])

    def test_reported_only_by_a_box_at_that_console_soon_after(self):
        cases = [
            ("box at the console", [box(1, "01")], True),
            ("box at another console", [box(1, "02")], False),
            ("box too late", [box(0.01 + analise.REPORT_WINDOW + 1, "01")], False),
            ("box before the call", [box(-3, "01")], False),
        ]
        for name, boxes, reported in cases:
            with self.subTest(name):
                r = analise.analyse([conn(0, b"01011CON")], STATIONS, [], boxes)
                self.assertEqual([a["reported"] for a in r["announced_not_recorded"]], [reported])

    def test_records_without_announcement(self):
        # A call recorded in silence; an earlier call and a waiting ticket
        # are no calls of the run.
        r = analise.analyse([conn(0, b"")], STATIONS,
                            [rec(4, "CONSULTA", "102"), rec(2, "CONSULTA", "101", at=-600),
                             rec(5, "CONSULTA", None, status="")], [], called_since=T0 - 1)
        self.assertEqual(r["empty_connections"], 1)
        self.assertEqual([(x["senha"], x["desk"]) for x in r["recorded_not_announced"]], [(4, 2)])

    def test_how_long_a_window_was_held(self):
        # Pings to console 01 (serial, sent) and when each answer came back.
        cases = [
            ("answered at once", [(1, 0.0), (2, 0.15)], {1: 0.002, 2: 0.153}, 0.003),
            ("held 2 s", [(1, 0.0), (2, 1.0)], {1: 2.0, 2: 2.0}, 2.0),
            # The second ping is answered: the first was lost, not held.
            ("a ping lost", [(1, 0.0), (2, 1.0)], {2: 1.004}, 1.004),
            ("no answer to the end", [(1, 0.0), (2, 1.0)], {}, 5.0),
        ]
        for name, pings, answers, longest in cases:
            with self.subTest(name):
                held = analise.stalls([(n, "01", t, T0 + t) for n, t in pings],
                                      {n: T0 + t for n, t in answers.items()}, {"01": T0 + 5.0})
                self.assertAlmostEqual(analise.longest(held["01"])[0], longest, places=6)

    def test_a_stall_belongs_to_the_moments_it_overlaps(self):
        held = analise.stalls([(1, "01", 0, T0), (2, "01", 0, T0 + 3.0)], {1: T0 + 2.0, 2: T0 + 3.001},
                              {"01": T0 + 9})
        cases = [("overlapping its end", 1.5, 10, 2.0), ("after it", 2.5, 10, 0.001), ("before it", -9, -1, 0.0)]
        for name, start, end, longest in cases:
            with self.subTest(name):
                self.assertAlmostEqual(analise.longest(held["01"], T0 + start, T0 + end)[0], longest, places=6)
        self.assertEqual([(f - T0, t - T0) for f, t, _ in analise.episodes(held["01"], 0.1)], [(0.0, 2.0)])

    def test_how_long_a_clock_stood_still(self):
        cases = [
            ("ticking", list(range(1, 10)), 1.0),
            ("stopped a while", [1, 2, 8, 9], 6.0),
            ("stopped to the end", [1, 2], 8.0),
            ("never seen to change", [], 10.0),
        ]
        for name, changes, longest in cases:
            with self.subTest(name):
                still = analise.clock_still([T0 + t for t in changes], T0, T0 + 10)
                self.assertAlmostEqual(analise.longest(still)[0], longest, places=6)

    def test_presses_that_come_to_nothing(self):
        presses = [{"time": T0 + t, "station": "01"} for t in range(0, 50, 5)]
        waiting = [dict(rec(8, "CONSULTA", None, status=""), created_at=T0 - 60)]
        called_early = [dict(rec(8, "CONSULTA", "101", at=-1), created_at=T0 - 60)]
        cases = [
            ("calls stop while a ticket waits", [], [], waiting, [(0, 45, 10)]),
            ("nothing waits", [], [], called_early, []),
            ("the presses are calls", [conn(t + 0.2, b"01008CON") for t in range(0, 50, 5)], [], waiting, []),
            ("a box answers each", [], [box(t + 6, "01") for t in range(0, 50, 5)], waiting, []),
            # Silent for 20 s only: the length of a freeze.
            ("a call halfway", [conn(22.0, b"01008CON")], [], waiting, [(25, 45, 5)]),
        ]
        for name, conns, boxes, records, expected in cases:
            with self.subTest(name):
                r = analise.analyse(conns, STATIONS, [], boxes)
                got = analise.silent_stretches(presses, r["announcements"], boxes, records, min_span=20)
                self.assertEqual([(f - T0, t - T0, n) for f, t, n in got.get("01", [])], expected)

    def test_listener_log(self):
        text = "%.6f\t%.6f\t127.0.0.1:5000\t8\t%s\nbroken line\n" % (T0, T0 + 0.002, b"05042PRE".hex())
        c = analise.parse_listener_log(text)
        self.assertEqual(len(c), 1)
        self.assertEqual(c[0]["raw"], b"05042PRE")
        self.assertAlmostEqual(c[0]["closed"] - c[0]["accepted"], 0.002, places=5)


if __name__ == "__main__":
    unittest.main()
