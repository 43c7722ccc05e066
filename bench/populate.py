#!/usr/bin/env python3
"""Fills a running dravik server with games for the page benchmarks.

    bench/populate.py PORT GAMES [ROUNDS]

Starts GAMES games and plays ROUNDS rounds in each (default: 1 to 3, varying
from game to game), so that the games stand on different cells. Every answer
is chosen from the round's offer by simulating it on the board the server
sent, so that the robot neither leaves the board, falls into a hole nor
reaches the treasure: the games keep running and each shows its board.
Prints the number of the first game it started.
"""
import itertools
import random
import sys
import urllib.request

HEADINGS = "NRDL"
STEPS = {0: (-1, 0), 1: (0, 1), 2: (1, 0), 3: (0, -1)}  # (row, column) per heading
BELTS = {"<": (0, -1), ">": (0, 1), "^": (-1, 0), "v": (1, 0)}


def get(port, target):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/{target}") as reply:
        return reply.read().decode("utf-8").replace("\r\n", "\n")


def parse(reply):
    lines = reply.rstrip("\n").split("\n")
    if len(lines) != 23:
        raise SystemExit(f"the game ended: {reply!r}")
    grid = lines[1:21]
    x, y, heading = lines[21].split()
    return grid, int(y), int(x), HEADINGS.index(heading), lines[22]


def safe(grid, row, col, heading, moves):
    """Whether the answer keeps the game running (no loss, no win)."""
    def cell(r, c):
        return grid[r - 1][c - 1]

    def inside(r, c):
        return 1 <= r <= 20 and 1 <= c <= 20

    for move in moves:
        if move in "LR":
            heading = (heading + (3 if move == "L" else 1)) % 4
        else:
            count, direction = (1, (heading + 2) % 4) if move == "Z" else (int(move), heading)
            dr, dc = STEPS[direction]
            for _ in range(count):
                r, c = row + dr, col + dc
                if not inside(r, c):
                    return False
                if cell(r, c) == "X":
                    break
                row, col = r, c
                if cell(row, col) in "#$":
                    return False
        if cell(row, col) in BELTS:
            dr, dc = BELTS[cell(row, col)]
            r, c = row + dr, col + dc
            if not inside(r, c):
                return False
            if cell(r, c) != "X":
                row, col = r, c
            if cell(row, col) in "#$":
                return False
    return True


def answer(grid, row, col, heading, offer, rng):
    choices = list(itertools.permutations(offer, 5))
    rng.shuffle(choices)
    for moves in choices:
        if safe(grid, row, col, heading, moves):
            return "".join(moves)
    raise SystemExit("no answer keeps the game running")


def main():
    port, games = int(sys.argv[1]), int(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else None
    rng = random.Random(games)
    first = None
    for i in range(games):
        reply = get(port, "start")
        number = int(reply.split("\n", 1)[0])
        first = number if first is None else first
        for _ in range(rounds if rounds is not None else 1 + i % 3):
            grid, row, col, heading, offer = parse(reply)
            moves = answer(grid, row, col, heading, offer, rng)
            reply = get(port, f"kolo?id={number}&pohyby={moves}")
        parse(reply)
    print(first)


if __name__ == "__main__":
    main()
