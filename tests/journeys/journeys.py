#!/usr/bin/env python3
"""Journeys: the real program driven end to end as a person drives it.

    journeys.py <journey> --app path/to/ripwell --out folder

Each journey starts the program's own executable in a desktop session of its own (see harness.py)
and uses it only through the accessibility tree and the keyboard, the way a person with a screen
reader or without a mouse would. It then checks what the person would find: the files on disk,
their tags and audio, what reached the desktop's services.
"""
import argparse
import ctypes
import ctypes.util
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import discimage  # noqa: E402
from accessible import Program, do_action, focus, is_checked, is_enabled, set_text, text_of  # noqa: E402
from harness import JourneyFailure, Session, end_program, wait_until  # noqa: E402

JOURNEYS = {}

RELEASE_ID = "00000007-1111-4111-8111-111111111111"
GROUP_ID = "00000007-2222-4222-8222-222222222222"

# The disc of the rip journeys: its CUE text and its release are in several scripts.
ALBUM = "Café Ünïcode"
ARTIST = "Zoë Bånd"
TITLES = ["Első dal", "Δεύτερο τραγούδι", "Третья песня"]
RELEASE_ALBUM = "Harbour Lights — Ωmega"
RELEASE_ARTIST = "The Quiet Tides"
RELEASE_TITLES = ["Low Water", "Signal Fires", "Last Ferry"]


def journey(function):
    JOURNEYS[function.__name__.replace("_", "-")] = function
    return function


def check(condition, message):
    if not condition:
        raise JourneyFailure(message)


# --- what the stand-in MusicBrainz answers --------------------------------------------------------

def credit(name):
    return [{"name": name, "joinphrase": ""}]


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as file:
        json.dump(value, file, ensure_ascii=False)
    return path


def solid_png(path, side=64, rgb=(200, 60, 40)):
    """A small picture for the cover archive to hand out."""
    import zlib
    row = b"\x00" + bytes(rgb) * side
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(row * side)) + chunk(b"IEND", b""))
    with open(path, "wb") as file:
        file.write(png)
    return path


def musicbrainz_routes(session, disc, found=True, status=None):
    """The answers for the disc: its release by disc ID, the release group's genre, the cover
    archive's listing and the picture; or, with `status`, that status for every request."""
    folder = os.path.join(session.work, "answers")
    os.makedirs(folder, exist_ok=True)
    if status is not None:
        return [["/ws/2/", {"status": status}], ["/caa/", {"status": status}]]
    disc_id = disc.disc_id()
    medium = {"position": 1, "format": "CD", "track-count": len(disc.tracks), "discs": [{"id": disc_id}],
              "tracks": [{"number": str(i + 1), "position": i + 1, "title": title, "artist-credit": credit(RELEASE_ARTIST),
                          "length": int(disc.tracks[i].sectors / 75 * 1000)}
                         for i, title in enumerate(RELEASE_TITLES)]}
    release = {"id": RELEASE_ID, "title": RELEASE_ALBUM, "date": "2004-03-08", "artist-credit": credit(RELEASE_ARTIST),
               "release-group": {"id": GROUP_ID}, "media": [medium],
               "cover-art-archive": {"front": True, "count": 1, "artwork": True}}
    answer = {"id": disc_id, "releases": [release] if found else []}
    base = session.settings()["services/coverArtBase"] if "services/coverArtBase" in session.settings() else ""
    image = solid_png(os.path.join(folder, "front.png"))
    listing = {"images": [{"image": base + "img/front.png", "front": True, "types": ["Front"],
                           "thumbnails": {"small": base + "img/front.png", "large": base + "img/front.png",
                                          "250": base + "img/front.png", "500": base + "img/front.png"}}]}
    return [
        ["/ws/2/discid/", {"file": write_json(os.path.join(folder, "disc.json"), answer)}],
        ["/ws/2/release-group/", {"file": write_json(os.path.join(folder, "genre.json"),
                                                     {"genres": [{"name": "folk", "count": 3}]})}],
        ["/ws/2/release/" + RELEASE_ID, {"file": write_json(os.path.join(folder, "release.json"), release)}],
        ["/caa/release/" + RELEASE_ID + "/front", {"file": image, "type": "image/png"}],
        ["/caa/release-group/", {"status": 404}],
        ["/caa/release/" + RELEASE_ID, {"file": write_json(os.path.join(folder, "listing.json"), listing)}],
        ["/caa/img/", {"file": image, "type": "image/png"}],
    ]


def start_lookup_service(session, disc, **answers):
    log = session.start_musicbrainz([])
    session.set_routes(musicbrainz_routes(session, disc, **answers))
    return log


# --- settings as an earlier run left them -----------------------------------------------------------

def choose_flac(session, program):
    """The rip options' preset: its list opened, FLAC (the last) chosen with the keyboard."""
    preset = program.wait_for("combo box", predicate=lambda node: node.name.startswith("MP3"))
    do_action(preset, "ShowMenu")
    program.pause(0.5)
    session.keys("End", "Return")
    program.wait_for("combo box", "FLAC")


def library_folder(session):
    return os.path.join(session.home, "Music", "CD Rips")


# --- reading what was saved ------------------------------------------------------------------------

def flac_tags(path):
    out = subprocess.run(["metaflac", "--export-tags-to=-", path], capture_output=True, check=True).stdout
    tags = {}
    for line in out.decode("utf-8").splitlines():
        key, _, value = line.partition("=")
        tags.setdefault(key.upper(), value)
    return tags


def flac_audio(path):
    """The decoded samples, in the image's byte order."""
    return subprocess.run(["flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", path],
                          capture_output=True, check=True).stdout


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def changes(before, after):
    """What differs between two `checksums()`: a few of the paths gone, come and changed."""
    gone = sorted(set(before) - set(after))
    came = sorted(set(after) - set(before))
    changed = sorted(path for path in set(before) & set(after) if before[path] != after[path])
    return f"{len(gone)} gone {gone[:3]}, {len(came)} came {came[:3]}, {len(changed)} changed {changed[:3]}"


def checksums(folder):
    """The SHA-256 of every file under `folder`, by path. Further names of one file are read
    once: a file written since has another change time, or is another file."""
    digests = {}
    seen = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            info = os.stat(path)
            identity = (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns, info.st_ctime_ns)
            if identity not in seen:
                seen[identity] = sha256(path)
            digests[path] = seen[identity]
    return digests


# --- steps a person takes ----------------------------------------------------------------------------

def open_image(session, program, disc):
    """File ▸ Open Audio CD… (Ctrl+O), the image's path typed into the chooser, Return. The keys
    go once the program's window has the keyboard: pressed while a just-started program's window
    has yet to take it, they would reach nothing."""
    main = program.wait_for_window()
    wait_until("the main window to have the keyboard", lambda: focused_controls(program, main))
    session.keys("ctrl+o")
    fill_chooser(session, program, disc.cue_path)


def fill_chooser(session, program, path, by_keys=True):
    """The file chooser just opened, the keyboard in its list of items: Tab to its name field,
    `path` typed there and Return; or, `by_keys` False, the field's text set through the tree and
    the chooser's accept button pressed. Returns once the chooser has closed."""
    chooser = program.wait_for("dialog", predicate=lambda d: program.find("list", "Items", within=d) is not None)
    field = program.wait_for("text", "Name", within=chooser)
    if by_keys:
        session.keys("Tab")
        wait_until("the name field to have the keyboard", lambda: "focused" in _flags(field))
        session.type_text(path)
        session.keys("Return")
    else:
        set_text(field, path)
        cancel = program.wait_for("push button", "Cancel", within=chooser)
        accept = program.wait_for("push button", within=cancel.parent,
                                  predicate=lambda node: node.name not in ("Cancel", "New Folder…", "Enclosing Folder")
                                  and is_enabled(node))
        do_action(accept, "Press")
    wait_until("the chooser to close", lambda: program.find("list", "Items") is None)


def _flags(node):
    from accessible import describe
    return describe(node)


def wait_for_disc(program, title):
    return program.wait_for("text", "Album Title", predicate=lambda node: text_of(node) == title)


def lookup_sheet(program):
    return program.wait_for("dialog", "Album Lookup")


def rip_with_details_by_hand(program):
    """Presses Rip CD, chooses to enter the album by hand and passes the cover step; gives the
    lookup sheet at its confirm step."""
    program.press("Rip CD")
    sheet = lookup_sheet(program)
    program.press("Enter Manually", within=sheet)
    program.wait_for(name="Choose the Cover", within=sheet)
    program.press("Continue", within=sheet)
    return sheet


def pass_lookup(session, program, choose_cover=True):
    """The lookup sheet of "Rip CD": the release, the cover, the confirm step, Start Ripping."""
    sheet = lookup_sheet(program)
    program.wait_for("list", "Releases", within=sheet)
    program.press("Continue", within=sheet)
    # The cover step's own Continue, not the release step's on its way out.
    program.wait_for(name="Choose the Cover", within=sheet)
    if choose_cover:
        tile = program.wait_for("check box", "This Release", within=sheet)
        # Choosing the tile already chosen keeps it chosen.
        do_action(tile, "Toggle")
        wait_until("the cover tile to be chosen", lambda: is_checked(tile))
    program.press("Continue", within=sheet)
    program.wait_for("text", "Album", within=sheet)
    program.press("Start Ripping", within=sheet)
    wait_until("the lookup sheet to close", lambda: program.window("Album Lookup") is None)


def mp3_facts(path):
    """(title tag, samples decoded) of an MP3 file, read by FFmpeg."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of",
                            "default=noprint_wrappers=1:nokey=1", path], capture_output=True, text=True, check=True)
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"],
                             capture_output=True, check=True).stdout
    return probe.stdout.strip(), len(decoded) // 4


def check_whole_mp3(path, track, title):
    """An MP3 the rip saved holds the whole track under its title: MP3 is lossy, so its length is
    what can be compared, to within a frame of what the encoder pads."""
    tag, samples = mp3_facts(path)
    check(tag == title, f"{path}: title {tag!r}, wanted {title!r}")
    wanted = track.sectors * discimage.SECTOR // 4
    check(abs(samples - wanted) <= 1152, f"{path}: {samples} samples decoded, the track has {wanted}")


# A rip that is still running, on any machine, while a person quits or a drive is plugged in:
# three quarters of an hour of noise to encode to MP3 (a tone encodes at over a hundred times its
# speed, noise slower; the disc holds at most eighty minutes). The journeys end it by the person's
# own command instead of waiting for it.
LONG_TRACK = 75 * 60


def part_file(folder):
    """The temporary the rip encodes the track in progress into, and its size, or (None, 0)."""
    parts = [name for name in (os.listdir(folder) if os.path.isdir(folder) else []) if TEMPORARY_NAME.match(name)
             and name.endswith(".mp3")]
    if not parts:
        return None, 0
    path = os.path.join(folder, parts[0])
    try:
        return path, os.path.getsize(path)
    except FileNotFoundError:
        return None, 0


def check_flac_rip(disc, folder, album, artist, titles):
    files = sorted(glob.glob(os.path.join(folder, "*.flac")))
    check(len(files) == len(titles), f"{len(files)} FLAC files in {folder}: {os.listdir(folder) if os.path.isdir(folder) else 'no folder'}")
    for track, path, title in zip(disc.tracks, files, titles):
        check(title in os.path.basename(path), f"{path} is not named after “{title}”")
        tags = flac_tags(path)
        check(tags.get("TITLE") == title, f"{path}: TITLE {tags.get('TITLE')!r}, wanted {title!r}")
        check(tags.get("ALBUM") == album, f"{path}: ALBUM {tags.get('ALBUM')!r}, wanted {album!r}")
        check(tags.get("ARTIST") == artist, f"{path}: ARTIST {tags.get('ARTIST')!r}, wanted {artist!r}")
        check(tags.get("TRACKNUMBER", "").split("/")[0] == str(track.number), f"{path}: TRACKNUMBER {tags.get('TRACKNUMBER')!r}")
        check(flac_audio(path) == disc.track_audio(track), f"{path}: the audio differs from the image's track {track.number}")


# --- the journeys ------------------------------------------------------------------------------------

@journey
def rip_image(session):
    """A CUE/BIN image with UTF-8 CUE text: opened, looked up (release, cover, confirm), ripped to
    FLAC; the report, the notification and Show in Folder."""
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES)
    notifications = session.start_desktop_service("notifications")
    file_manager = session.start_desktop_service("filemanager")
    start_lookup_service(session, disc)
    session.update_settings({"notifyWhenDone": True})
    program = session.app()
    choose_flac(session, program)

    open_image(session, program, disc)
    # The disc's own CUE text shows first (as UTF-8), then the release found by its ID.
    program.wait_for("label", "3 tracks · 0:06")
    wait_for_disc(program, RELEASE_ALBUM)
    program.press("Rip CD")
    pass_lookup(session, program, choose_cover=os.environ.get("XX") is None)

    report = program.wait_for("dialog", predicate=lambda d: program.find("push button", "Copy Log", within=d) is not None,
                              timeout=60)
    folder = os.path.join(library_folder(session), RELEASE_ARTIST, RELEASE_ALBUM)
    check_flac_rip(disc, folder, RELEASE_ALBUM, RELEASE_ARTIST, RELEASE_TITLES)
    check(os.path.exists(os.path.join(folder, "cover.jpg")), "no cover.jpg beside the tracks")

    program.press("Show in Folder", within=report)
    shown = wait_until("the file manager to be asked", lambda: Session.calls(file_manager, "ShowItems")
                       or Session.calls(file_manager, "ShowFolders"))
    uris = shown[0]["args"][0]
    check(any(uri.startswith("file://") and "Harbour%20Lights" in uri for uri in uris),
          f"the file manager was shown {uris}")
    program.press("Done", within=report)
    posted = wait_until("the rip's notification", lambda: Session.calls(notifications, "Notify"))
    check(any(RELEASE_ALBUM in json.dumps(call["args"], ensure_ascii=False) for call in posted),
          f"no notification names the album: {posted}")



@journey
def rip_offline_404(session):
    """The lookup server knows nothing of the disc (404): the CUE text shows as UTF-8, the names
    the person types in the confirm step reach the files."""
    rip_offline(session, 404)


@journey
def rip_offline_503(session):
    """The lookup server is overloaded (503, also after the retry): the same as with 404."""
    rip_offline(session, 503)


TYPED_ARTIST = "Les Typistes Fâchés"
TYPED_ALBUM = "Album tapé chez nous"


def rip_offline(session, status):
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES)
    requests = start_lookup_service(session, disc, status=status)
    program = session.app()
    choose_flac(session, program)
    open_image(session, program, disc)

    # The CUE sheet's own text, read as UTF-8, is what the disc shows.
    wait_for_disc(program, ALBUM)
    wait_until("the lookup to be asked", lambda: "/ws/2/discid/" in open(requests).read())
    sheet = rip_with_details_by_hand(program)

    # The confirm step: the person types the artist, and a screen reader sets the album's text;
    # the track titles stay the CUE's.
    field = program.wait_for("text", "Artist", within=sheet)
    do_action(field, "SetFocus")
    wait_until("the Artist field to have the focus", lambda: "focused" in _flags(field))
    session.keys("ctrl+a")
    session.type_text(TYPED_ARTIST)
    wait_until(f"the Artist field to read {TYPED_ARTIST!r}", lambda: text_of(field) == TYPED_ARTIST)
    album = program.wait_for("text", "Album", within=sheet)
    set_text(album, TYPED_ALBUM)
    wait_until(f"the Album field to read {TYPED_ALBUM!r}", lambda: text_of(album) == TYPED_ALBUM)
    for title in TITLES:
        program.wait_for("text", predicate=lambda node: text_of(node) == title, within=sheet)
    program.press("Start Ripping", within=sheet)
    wait_until("the lookup sheet to close", lambda: program.window("Album Lookup") is None)

    report = wait_for_report(program)
    folder = os.path.join(library_folder(session), TYPED_ARTIST, TYPED_ALBUM)
    check_flac_rip(disc, folder, TYPED_ALBUM, TYPED_ARTIST, TITLES)
    program.press("Done", within=report)


# A journey that acts while a rip runs needs a rip that outlasts its steps: the first track is the
# long noisy one, and short ones follow.
RIP_TO_CATCH = [LONG_TRACK, 150, 150]


@journey
def mount_during_rip(session):
    """A disc image opened and being ripped while its sheet is renamed and a USB stick is plugged
    in: the disc screen keeps the album, the rip's progress and then its report; the image goes
    only with its own stick."""
    udisks = session.start_desktop_service("udisks")
    # The second track is an hour of MP3: the rip is still reading it when the sheet is renamed
    # and the stick plugged in, and the person stops it there.
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES, seconds=[2, LONG_TRACK, 2],
                                noisy=[1])
    start_lookup_service(session, disc, status=404)
    # The disk service is heard on the private bus, as the system's would be.
    program = session.app({"DBUS_SYSTEM_BUS_ADDRESS": session.env["DBUS_SESSION_BUS_ADDRESS"]})
    wait_until("the program to ask the disk service", lambda: Session.calls(udisks, "GetManagedObjects"))
    open_image(session, program, disc)
    wait_for_disc(program, ALBUM)
    sheet = rip_with_details_by_hand(program)
    album = program.wait_for("text", "Album", within=sheet)
    set_text(album, TYPED_ALBUM)
    wait_until(f"the Album field to read {TYPED_ALBUM!r}", lambda: text_of(album) == TYPED_ALBUM)
    program.press("Start Ripping", within=sheet)
    wait_until("the lookup sheet to close", lambda: program.window("Album Lookup") is None)

    # The sheet gets a new name and a stick is plugged in while the hour-long track rips: the image
    # is still what was opened, so the disc stays under the rip's card and its reading goes on.
    folder = os.path.join(library_folder(session), ARTIST, TYPED_ALBUM)
    first = wait_until("the first track to be saved", lambda: glob.glob(os.path.join(folder, "01 *.mp3")),
                       timeout=120)
    cancel = program.wait_for("push button", "Cancel", predicate=is_enabled)
    renamed = disc.cue_path + ".ripping"
    os.rename(disc.cue_path, renamed)
    session.services["udisks"].send_signal(signal.SIGUSR1)
    wait_until("the stick to be told", lambda: Session.calls(udisks, "told InterfacesAdded"))
    _, told_at = part_file(folder)
    wait_until("the long track to go on being read after the rename",
               lambda: part_file(folder)[1] > told_at, timeout=120)
    check(program.find("push button", "Open Audio CD…") is None, "the disc screen emptied during the rip")
    check(program.find("push button", "Cancel") is not None, "the rip's card left during the rip")
    check_whole_mp3(first[0], disc.tracks[0], TITLES[0])
    do_action(cancel, "Press")
    report = wait_for_report(program)
    program.press("Done", within=report)
    wait_for_disc(program, TYPED_ALBUM)
    program.wait_for("label", "3 tracks · 1:15:04")

    # The stick the image was on goes: so does the image.
    os.remove(renamed)
    session.services["udisks"].send_signal(signal.SIGUSR2)
    program.wait_for("push button", "Open Audio CD…")


@journey
def open_latin1_sheet(session):
    """A CUE sheet an older tool wrote in ISO-8859-1, its image copied here under a UTF-8 name:
    opening it shows the album, its artist and its tracks."""
    album, artist = "Sörgården Året Runt", "Östen Ålund"
    disc = discimage.write_disc(os.path.join(session.work, "image"), album, artist, ["Första", "Andra", "Tredje"],
                                image_name="Sörgården Året Runt.bin", encoding="latin-1")
    start_lookup_service(session, disc, status=404)
    program = session.app()
    open_image(session, program, disc)
    wait_for_disc(program, album)
    program.wait_for("text", predicate=lambda node: text_of(node) == artist)
    program.wait_for("label", "3 tracks · 0:06")


@journey
def rip_replaced_image(session):
    """An opened image whose files another disc's image replaced under the same names: Rip CD
    shows that disc as new, with its own texts, and opens no lookup sheet for the disc that went."""
    folder = os.path.join(session.work, "image")
    disc = discimage.write_disc(folder, ALBUM, ARTIST, TITLES)
    start_lookup_service(session, disc, status=404)
    program = session.app()
    open_image(session, program, disc)
    wait_for_disc(program, ALBUM)
    program.wait_for("label", "3 tracks · 0:06")
    discimage.write_disc(folder, "Other Album", "Other Artist", ["One", "Two"], seconds=3.0)
    program.press("Rip CD")
    wait_for_disc(program, "Other Album")
    program.wait_for("label", "2 tracks · 0:06")
    check(program.find("dialog", "Album Lookup") is None, "the lookup sheet opened over the disc that went")


def wait_for_report(program):
    # A rip of a long image on a busy machine takes minutes.
    return program.wait_for("dialog", predicate=lambda d: program.find("push button", "Copy Log", within=d) is not None,
                            timeout=240)


# --- a library that an earlier rip left -------------------------------------------------------------

LIBRARY_ARTIST = "Orchestra Ñ"
LIBRARY_ALBUM = "Library Ünder Test"
LIBRARY_TITLES = ["Morning", "Noon", "Evening"]


def seed_library(session, seconds=8):
    """An album of FLAC files in the library folder, tagged as a rip leaves them, and the setting
    that shows music the program didn't rip itself."""
    folder = os.path.join(library_folder(session), LIBRARY_ARTIST, LIBRARY_ALBUM)
    os.makedirs(folder)
    for number, title in enumerate(LIBRARY_TITLES, start=1):
        audio = discimage.tone(220 * number, int(seconds * discimage.SECTORS_PER_SECOND))
        subprocess.run(["flac", "-s", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=2",
                        "--bps=16", "--sample-rate=44100", f"--tag=TITLE={title}", f"--tag=ARTIST={LIBRARY_ARTIST}",
                        f"--tag=ALBUM={LIBRARY_ALBUM}", f"--tag=TRACKNUMBER={number}", "-o",
                        os.path.join(folder, f"{number:02d} {title}.flac"), "-"], input=audio, check=True)
    session.update_settings({"libraryShowsOtherMusic": True})
    return folder


def show_library(program):
    segment = program.wait_for("check box", "Library")
    do_action(segment, "Toggle")
    wait_until("the Library segment to be the one checked", lambda: is_checked(segment))
    return segment


def open_album(session, program):
    """The Library, the album's tile chosen and opened with Return, its page."""
    show_library(program)
    albums = program.wait_for("list", "Albums")
    tile = program.wait_for("list item", within=albums, predicate=lambda node: node.name.startswith(LIBRARY_ALBUM))
    do_action(tile, "Toggle")
    wait_until("the album's tile to be selected", lambda: "selected" in _flags(tile))
    tab_to(session, program, albums)
    session.keys("Return")
    return program.wait_for("push button", "Play", predicate=is_enabled)


def tab_to(session, program, node, presses=12):
    """Moves the keyboard focus with Tab until it reaches `node`."""
    session.focus_window()
    key_to(session, program, _flags(node), lambda focused: "focused" in _flags(node), presses=presses)


def actions_of(node):
    from accessible import actions
    return actions(node)


def role_of(node):
    from accessible import role_name
    return role_name(node)


def playerctl(session, *args):
    result = subprocess.run(["playerctl", "--player=ripwell", *args], env=session.env, capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else None


def plays_shown(program):
    """The album page's play counts added up, as its cells read them."""
    total = 0
    for cell in program.find_all("table cell", predicate=lambda node: node.name.startswith("Played")):
        words = cell.name.split()
        total += 1 if words[1] == "once" else int(words[1])
    return total


def play_album(session, program):
    """The album page's Play; the player bar then offers Pause."""
    program.press("Play")
    return program.wait_for("push button", "Pause")


@journey
def play_album_mpris(session):
    """An album played from the library: playerctl sees what plays and drives the window, and the
    window's controls change what playerctl sees."""
    seed_library(session)
    program = session.app()
    open_album(session, program)
    play_album(session, program)

    wait_until("playerctl to see the player", lambda: playerctl(session, "status") == "Playing")
    check(playerctl(session, "metadata", "xesam:title") == LIBRARY_TITLES[0], "playerctl sees another title")
    check(playerctl(session, "metadata", "xesam:album") == LIBRARY_ALBUM, "playerctl sees another album")
    check(LIBRARY_ARTIST in (playerctl(session, "metadata", "xesam:artist") or ""), "playerctl sees another artist")

    # playerctl drives the window.
    playerctl(session, "next")
    program.wait_for(predicate=lambda node: role_of(node) != "table cell"
                     and (node.name == LIBRARY_TITLES[1] or text_of(node) == LIBRARY_TITLES[1]))
    playerctl(session, "pause")
    program.wait_gone("push button", "Pause")
    wait_until("playerctl to see the pause", lambda: playerctl(session, "status") == "Paused")
    # playerctl's Play resumes the album the window loaded.
    playerctl(session, "play")
    program.wait_for("push button", "Pause")
    wait_until("playerctl to see it play again", lambda: playerctl(session, "status") == "Playing")
    playerctl(session, "pause")
    program.wait_gone("push button", "Pause")

    # The window's controls change what playerctl sees: the player bar's Next, the menu's Play.
    program.press("Next")
    wait_until("playerctl to see the next title",
               lambda: playerctl(session, "metadata", "xesam:title") == LIBRARY_TITLES[2])
    program.menu_command("Play")
    wait_until("playerctl to see it playing", lambda: playerctl(session, "status") == "Playing")


@journey
def sigterm_during_playback(session):
    """SIGTERM while an album plays: the program ends at once, without a crash, and leaves its
    settings readable and its player's name free on the bus."""
    seed_library(session)
    program = session.app()
    open_album(session, program)
    play_album(session, program)
    status = end_program(session, signal.SIGTERM)
    check(status in (0, -signal.SIGTERM), f"the program ended with status {status}")
    json.loads(open(session.settings_path, encoding="utf-8").read())
    check(not session.name_owned("org.mpris.MediaPlayer2.ripwell"), "the player's name is still on the bus")


def open_move_sheet_at(session, program, destination):
    """Opens the Move Library sheet and picks `destination` in its folder chooser by typing the
    path, as a keyboard user does; gives the sheet once the chooser has closed."""
    program.press("Move Library…")
    sheet = program.wait_for("dialog", "Move Library")
    program.press("Choose Folder…", within=sheet)
    fill_chooser(session, program, destination)
    return sheet


@journey
def move_while_playing(session):
    """The library moved while an album plays, a play count written and a favourite set through a
    heart's toggle action while the move's confirm step is open: the move finishes, every file's
    SHA-256 is found in the new folder and the favourite moved with the album."""
    album_folder = seed_library(session, seconds=3)
    before = checksums(library_folder(session))
    destination = os.path.join(session.work, "New Library")
    os.makedirs(destination)
    program = session.app()
    open_album(session, program)
    play_album(session, program)
    # The album plays round, so that a track ends whenever the sheet is open.
    program.press("Repeat: Off")
    program.wait_for("push button", predicate=lambda node: node.name.startswith("Repeat:") and node.name != "Repeat: Off")

    sheet = open_move_sheet_at(session, program, destination)
    move = program.wait_for("push button", "Move Library", within=sheet, predicate=is_enabled)

    # While the confirm step is open, a track plays to its end: its play count is written.
    plays = plays_shown(program)
    wait_until("a track to end while the sheet is open", lambda: plays_shown(program) > plays, timeout=20)
    # A screen reader's toggle action on a heart sets that track's favourite.
    favourite = LIBRARY_TITLES[1]
    heart = program.wait_for("table cell", f"Add {favourite} to Favorites")
    do_action(heart, "Toggle")
    program.wait_for("table cell", f"Remove {favourite} from Favorites")
    wait_until("the favourite to be saved", lambda: favourites(album_folder) == [favourite])

    do_action(move, "Press")
    program.press("Done", within=sheet, timeout=60)
    after = set(checksums(destination).values())
    missing = [path for path, digest in before.items() if digest not in after]
    check(not missing, f"not found in the new folder: {missing}")
    moved = os.path.join(destination, LIBRARY_ARTIST, LIBRARY_ALBUM)
    check(favourites(moved) == [favourite], f"the moved album's favourites are {favourites(moved)}")


@journey
def move_into_a_link_to_the_library(session):
    """A destination whose artist folder is a link back into the library: the move's confirm step
    says the file in the way is the library's own, advises only another folder, and Move Library
    stays disabled; the library is untouched."""
    album_folder = seed_library(session, seconds=1)
    before = {name: sha256(os.path.join(album_folder, name)) for name in os.listdir(album_folder)}
    destination = os.path.join(session.work, "Linked Library")
    os.makedirs(destination)
    os.symlink(os.path.join(library_folder(session), LIBRARY_ARTIST), os.path.join(destination, LIBRARY_ARTIST))
    program = session.app()
    show_library(program)

    sheet = open_move_sheet_at(session, program, destination)
    warning = program.wait_for("label", predicate=lambda node: "your library’s own file" in node.name)
    check(warning.name.endswith("reached through a link. Choose another folder."), f"the warning says {warning.name!r}")
    check("remove" not in warning.name, f"the warning advises removing the file: {warning.name!r}")
    move = program.wait_for("push button", "Move Library", within=sheet)
    check(not is_enabled(move), "Move Library is enabled over the library's own files")
    after = {name: sha256(os.path.join(album_folder, name)) for name in os.listdir(album_folder)}
    check(after == before, "the library changed")


def favourites(album_folder):
    """The titles of the tracks the album's statistics file marks as favourites."""
    try:
        with open(os.path.join(album_folder, ".ripwell.json"), encoding="utf-8") as stats:
            tracks = json.load(stats).get("tracks", {})
    except (OSError, ValueError):
        return []
    return sorted(os.path.splitext(name)[0].split(" ", 1)[1] for name, entry in tracks.items()
                  if isinstance(entry, dict) and entry.get("favorite") is True)


@journey
def settings_and_sections(session):
    """Settings' switches and the Disc/Library switch, used through the accessibility actions:
    each switch's setting is stored, each segment shows its screen."""
    program = session.app()
    library = show_library(program)
    program.wait_for("push button", "Move Library…")
    disc = program.find("check box", "Disc")
    do_action(disc, "Toggle")
    wait_until("the Disc segment to be the one checked", lambda: is_checked(disc) and not is_checked(library))
    program.wait_for("push button", "Open Audio CD…")

    program.menu_command("Settings…")
    window = wait_until("the Settings window", lambda: program.window("Settings"))
    switches = {
        "Show other music in this folder": "libraryShowsOtherMusic",
        "Notify me when a rip finishes": "notifyWhenDone",
        "Eject the disc when a rip finishes": "ejectWhenDone",
        "Spin the tray icon while ripping": "animateDockIcon",
    }
    for title, key in switches.items():
        box = program.wait_for("check box", title, within=window)
        before = is_checked(box)
        do_action(box, "Toggle")
        wait_until(f"“{title}” to show the change", lambda: is_checked(box) != before)
        wait_until(f"“{title}” to be stored", lambda: session.settings().get(key) == (not before))


def qt_lock_text(pid, program):
    """A lock as QLockFile writes it, naming `pid` and `program` on this computer."""
    def first_line(path):
        try:
            with open(path, encoding="utf-8") as file:
                return file.readline().strip()
        except OSError:
            return ""
    machine = first_line("/etc/machine-id") or first_line("/var/lib/dbus/machine-id")
    boot = first_line("/proc/sys/kernel/random/boot_id")
    return f"{pid}\n{program}\n{socket.gethostname()}\n{machine}\n{boot}\n"


def answers_within(what, condition, seconds=1.0):
    """Waits for `condition`, and fails when it took longer than a person would call answering."""
    started = time.monotonic()
    wait_until(what, condition)
    took = time.monotonic() - started
    check(took < seconds, f"{what} took {took:.1f} s")
    return took


@journey
def hostile_locks(session):
    """What another program or a hostile world puts at the program's locks: a settings lock held
    by another program never holds the window, and the change is stored once the lock is free; a
    file with data at the single-instance lock and a folder at its socket are set aside and the
    window opens; a single-instance lock of another program gives an alert that says why."""
    runtime = session.env["XDG_RUNTIME_DIR"]
    os.makedirs(os.path.dirname(session.settings_path), exist_ok=True)
    holder = subprocess.Popen(["sleep", "600"])
    try:
        settings_lock = session.settings_path + ".lock"
        lock_text = qt_lock_text(holder.pid, "sleep")
        with open(settings_lock, "w", encoding="utf-8") as file:
            file.write(lock_text)
        notes = "Shopping: milk, bread\n12 eggs\n"
        with open(os.path.join(runtime, "ripwell.lock"), "w", encoding="utf-8") as file:
            file.write(notes)
        os.makedirs(os.path.join(runtime, "ripwell.socket", "inside"))

        program = session.app()
        with open(os.path.join(runtime, "ripwell.lock.corrupt"), encoding="utf-8") as file:
            check(file.read() == notes, "the text at the single-instance lock is kept aside")
        check(os.path.isdir(os.path.join(runtime, "ripwell.socket.corrupt", "inside")),
              "the folder at the socket is kept aside")
        # A second start reaches the first through its socket and ends.
        second = session.spawn([session.executable])
        check(second.wait(15) == 0, "a second start hands over to the running program")

        program.menu_command("Settings…")
        window = wait_until("the Settings window", lambda: program.window("Settings"))
        box = program.wait_for("check box", "Notify me when a rip finishes", within=window)
        before = is_checked(box)
        for turn in range(3):
            state = is_checked(box)
            do_action(box, "Toggle")
            took = answers_within("the switch to show its change", lambda: is_checked(box) != state)
            print(f"  switch {turn + 1} answered after {took * 1000:.0f} ms", flush=True)
        after = is_checked(box)
        check(after != before, "three toggles leave the switch changed")
        with open(settings_lock, encoding="utf-8") as file:
            check(file.read() == lock_text, "the held lock is left as it was")
        check(session.settings().get("notifyWhenDone") != after, "nothing is written while the lock is held")
        program.wait_for(None, "Settings Can’t Be Saved", timeout=15)
        print("  told: Settings Can’t Be Saved", flush=True)
        program.press("OK")
        holder.kill()
        holder.wait()
        wait_until("the kept change to be stored once the lock is free",
                   lambda: session.settings().get("notifyWhenDone") == after, timeout=15)
        status = end_program(session)
        check(status in (0, -signal.SIGTERM), f"the program ended with status {status}")
    finally:
        holder.kill()
        holder.wait()

    # Another program holds the single-instance lock: the start says so, in a window.
    holder = subprocess.Popen(["sleep", "600"])
    try:
        with open(os.path.join(runtime, "ripwell.lock"), "w", encoding="utf-8") as file:
            file.write(qt_lock_text(holder.pid, "sleep"))
        program = session.launch()
        started = time.monotonic()
        program.wait_for(None, "Ripwell Can’t Open")
        print(f"  the alert after {time.monotonic() - started:.1f} s", flush=True)
        check(program.find(predicate=lambda node: "“sleep”" in (node.name or "") + text_of(node)) is not None,
              "the alert names the program that holds the lock")
        program.press("OK")
        check(session.program.wait(15) == 1, "the start ends after the alert")
    finally:
        holder.kill()
        holder.wait()


NOTIFICATIONS_OFF = "Notifications are turned off for this app: no notification service is running on this computer."


@journey
def settings_notifications(session):
    """Settings tells that notifications are off while no notification service is on the bus, and
    asks again each time it shows: once a service is there, the row is gone."""
    program = session.app()
    program.wait_for_window()
    program.menu_command("Settings…")
    window = wait_until("the Settings window", lambda: program.window("Settings"))
    program.wait_for(name=NOTIFICATIONS_OFF, within=window)
    check(program.find("push button", "Open Settings…", within=window) is None, "the row offers a button")
    # The newest window is Settings; Escape closes it. The session has no window manager: the
    # program itself gives the keyboard back to its main window, at a control that shows.
    session.focus_window()
    session.keys("Escape")
    wait_until("Settings to close", lambda: program.window("Settings") is None)
    main = program.window(main=True)
    wait_until("the main window to have the keyboard back", lambda: len(focused_controls(program, main)) == 1)
    session.keys("ctrl+comma")
    wait_until("Settings to open by its key", lambda: program.window("Settings"))
    session.keys("Escape")
    wait_until("Settings to close again", lambda: program.window("Settings") is None)
    # About, the program's other window, alike.
    program.menu_command("About Ripwell")
    wait_until("the About window", lambda: program.window("About Ripwell"))
    session.focus_window("About Ripwell")
    session.keys("Escape")
    wait_until("About to close", lambda: program.window("About Ripwell") is None)
    wait_until("the main window to have the keyboard after About", lambda: len(focused_controls(program, main)) == 1)

    session.start_desktop_service("notifications")
    program.menu_command("Settings…")
    window = wait_until("the Settings window", lambda: program.window("Settings"))
    program.wait_for("check box", "Notify me when a rip finishes", within=window)
    wait_until("the row to go", lambda: program.find(name=NOTIFICATIONS_OFF, within=window) is None)


@journey
def quit_during_rip(session):
    """Quitting while a rip runs asks first; "Keep Ripping" keeps the program and the rip."""
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES, seconds=RIP_TO_CATCH,
                                noisy=[0])
    start_lookup_service(session, disc)
    program = session.app()
    open_image(session, program, disc)
    wait_for_disc(program, RELEASE_ALBUM)
    program.press("Rip CD")
    pass_lookup(session, program, choose_cover=False)
    cancel = program.wait_for("push button", "Cancel", predicate=is_enabled)

    program.menu_command("Quit")
    keep = program.wait_for("push button", "Keep Ripping")
    program.wait_for(name="Stop Ripping and Quit?")
    do_action(keep, "Press")
    wait_until("the question to close", lambda: program.find("push button", "Keep Ripping") is None)
    check(session.program.poll() is None, "the program ended though the person chose to keep ripping")
    check(program.find("push button", "Cancel") is not None, "the rip ended though the person chose to keep it")
    # Cancelled before a track was saved: the card says so, with no report to read.
    do_action(cancel, "Press")
    program.wait_for("label", "Rip Cancelled")


# The program's own temporary files: an engine stopped while it wrote leaves at most these, which
# the next rip into the folder removes.
TEMPORARY_NAME = re.compile(r"\A\.(part|tagged)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
                            r"\.(mp3|flac|m4a|jpg)\Z")


@journey
def stop_ripping_and_quit(session):
    """Quitting while a rip runs, without a tray, and choosing "Quit" by keys: the program ends;
    the track it had finished is kept whole under its name, the one in progress (an hour of MP3,
    still ripping whatever the machine) is discarded."""
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES,
                                seconds=[2, LONG_TRACK, 150], noisy=[1])
    start_lookup_service(session, disc)
    program = session.app()
    open_image(session, program, disc)
    wait_for_disc(program, RELEASE_ALBUM)
    program.press("Rip CD")
    pass_lookup(session, program, choose_cover=False)
    folder = os.path.join(library_folder(session), RELEASE_ARTIST, RELEASE_ALBUM)
    first = wait_until("the first track to be saved", lambda: glob.glob(os.path.join(folder, "01 *.mp3")),
                       timeout=120)
    program.wait_for("push button", "Cancel", predicate=is_enabled)

    program.menu_command("Quit")
    program.wait_for(name="Stop Ripping and Quit?")
    session.focus_window()
    key_to(session, program, 'the button "Quit"',
           lambda node: role_of(node) == "push button" and node.name == "Quit")
    session.keys("Return")
    try:
        session.program.wait(30)
    except subprocess.TimeoutExpired:
        raise JourneyFailure("the program was still running 30 s after the person chose Quit")

    check(glob.glob(os.path.join(folder, "*.mp3")) == first, f"saved besides the first track: {os.listdir(folder)}")
    check_whole_mp3(first[0], disc.tracks[0], RELEASE_TITLES[0])
    others = [name for name in os.listdir(folder)
              if not name.endswith(".mp3") and name != "cover.jpg" and not TEMPORARY_NAME.match(name)]
    check(not others, f"the album folder holds {others}")


# --- the program ended during each kind of work ---------------------------------------------------
#
# Each journey starts the program once for each way out, makes it busy with one kind of work whose
# length comes from its input (thousands of files, half an hour of audio, a server that never
# answers), waits until that work is seen under way and ends the program: by "Quit" in the menu
# (and "Quit" in the question, where one comes), by SIGTERM, or by closing its last window. The
# program must end by itself with status 0, its library whole and its settings readable.

def close_main_window(session, program):
    """Asks the main window to close as a window manager does when its close button is clicked
    (WM_DELETE_WINDOW): the session has no window manager to do it."""
    title = program.window(main=True).name
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(session.program.pid)],
                           env=session.env, capture_output=True, text=True).stdout.split()
    windows = [int(w) for w in found if title in subprocess.run(["xdotool", "getwindowname", w], env=session.env,
                                                                capture_output=True, text=True).stdout]
    check(windows, f"no window {title!r} to close")
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(session.env["DISPLAY"].encode())
    check(display, "cannot open the display to close the window")
    try:
        event = Event()
        event.message.type = 33  # ClientMessage
        event.message.window = windows[-1]
        event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, windows[-1], 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def end_during_work(session, program, how, question=None):
    """Ends the running program `how` ("quit", "sigterm" or "close"); `question` is the title of
    the question "Quit" brings while the work runs, answered with its "Quit" button. Checks that
    the program ended by itself, with status 0, and without a sanitizer's report."""
    if how == "quit":
        program.menu_command("Quit")
        if question:
            program.wait_for(name=question)
            program.press("Quit")
    elif how == "sigterm":
        session.program.send_signal(signal.SIGTERM)
    else:
        close_main_window(session, program)
    try:
        status = session.program.wait(120)
    except subprocess.TimeoutExpired:
        raise JourneyFailure(f"the program was still running 120 s after it was asked to end ({how})")
    check(status == 0, f"ended by {how}, the program ended with status {status}")
    with open(os.path.join(session.out, "ripwell.log"), encoding="utf-8", errors="replace") as log:
        text = log.read()
    for report in ("AddressSanitizer", "runtime error:", "LeakSanitizer"):
        check(report not in text, f"ended by {how}, the program reported {report}")
    json.loads(open(session.settings_path, encoding="utf-8").read())


def many_files(folder, count, size, suffix):
    """`count` files of `size` bytes, each of its own bytes, ten to a folder."""
    for number in range(count):
        album = os.path.join(folder, f"Artist {number // 100:02d}", f"Album {number // 10:03d}")
        os.makedirs(album, exist_ok=True)
        with open(os.path.join(album, f"{number % 10:02d} Track{suffix}"), "wb") as file:
            file.write(number.to_bytes(4, "little") * (size // 4))


@journey
def end_during_move(session):
    """The library moved, thousands of files, and the program ended while it copies: the move is
    taken back, every file stays in the library folder and nothing of it is left in the new one."""
    library = library_folder(session)
    # A copy takes its time by the number of files, each written and made durable on its own:
    # twenty thousand small ones hold it for many seconds on any machine, well past the time the
    # journey takes to end the program, and cost the disk little.
    many_files(library, 20000, 1024, ".bin")
    session.update_settings({"libraryShowsOtherMusic": True})
    before = checksums(library)
    for how in ("quit", "sigterm"):
        destination = os.path.join(session.work, f"New Library {how}")
        os.makedirs(destination)
        program = session.app()
        show_library(program)
        sheet = open_move_sheet_at(session, program, destination)
        program.press("Move Library", within=sheet)
        # Names only: a file the move is writing is renamed under a walk that reads what it lists.
        wait_until("the move to have copied a file",
                   lambda: any(names for _, _, names in os.walk(destination)), interval=0.05)
        end_during_work(session, program, how, question="Stop Moving Your Library and Quit?")
        after = checksums(library)
        check(after == before, f"ended by {how}, the library folder changed: {changes(before, after)}")
        left = [os.path.join(root, name) for root, _, names in os.walk(destination) for name in names]
        check(not left, f"ended by {how}, the new folder holds {left[:5]}")


@journey
def end_during_scan(session):
    """The first scan of a library of thousands of tracks, and the program ended while it reads
    them: it ends at once and cleanly, the library untouched."""
    library = library_folder(session)
    track = os.path.join(session.work, "track.flac")
    audio = discimage.tone(440, int(0.2 * discimage.SECTORS_PER_SECOND))
    subprocess.run(["flac", "-s", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=2",
                    "--bps=16", "--sample-rate=44100", "--tag=TITLE=Tone", "--tag=ARTIST=Tones", "-o", track, "-"],
                   input=audio, check=True)
    # Each album with a large cover of its own to make a thumbnail of: the same picture with the
    # album's number after the picture's end, which a decoder never reads but which makes the
    # bytes, and so the thumbnail, the album's own. Thousands of pictures to decode hold the scan
    # long after its first albums show, on any machine. The tracks are further names of one file,
    # so that they cost the disk nothing.
    cover = os.path.join(session.work, "cover.jpg")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=1600x1600", "-frames:v", "1",
                    "-q:v", "31", cover], check=True)
    with open(cover, "rb") as file:
        picture = file.read()
    for number in range(24000):
        album = os.path.join(library, f"Artist {number // 600:02d}", f"Album {number // 6:04d}")
        if not os.path.isdir(album):
            os.makedirs(album)
            with open(os.path.join(album, "cover.jpg"), "wb") as file:
                file.write(picture + number.to_bytes(8, "little"))
        os.link(track, os.path.join(album, f"{number % 6:02d} Tone.flac"))
    session.update_settings({"libraryShowsOtherMusic": True})
    before = checksums(library)
    cache = session.env["XDG_CACHE_HOME"]
    for how in ("quit", "sigterm", "close"):
        shutil.rmtree(cache, ignore_errors=True)  # every start scans the library for the first time
        os.makedirs(cache)
        program = session.app()
        show_library(program)
        # Albums shown while the scan has yet to save its index: it reads the rest.
        albums = program.wait_for("list", "Albums")
        wait_until("the scan to show its first albums", lambda: albums.childCount > 0, timeout=60)
        check(not glob.glob(os.path.join(cache, "**", "index.json"), recursive=True),
              "the scan was over before the program could be ended during it")
        end_during_work(session, program, how)
        after = checksums(library)
        check(after == before, f"ended by {how}, the library folder changed: {changes(before, after)}")


@journey
def end_during_rip(session):
    """A rip of half an hour of audio, and the program ended while it writes the first track:
    nothing is left under a track's name, only the program's own temporary files at most."""
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES, seconds=RIP_TO_CATCH,
                                noisy=[0])
    start_lookup_service(session, disc)
    folder = os.path.join(library_folder(session), RELEASE_ARTIST, RELEASE_ALBUM)
    for how in ("quit", "sigterm"):
        shutil.rmtree(library_folder(session), ignore_errors=True)
        program = session.app()
        open_image(session, program, disc)
        wait_for_disc(program, RELEASE_ALBUM)
        program.press("Rip CD")
        pass_lookup(session, program, choose_cover=False)
        wait_until("the first track to be written", lambda: os.path.isdir(folder) and os.listdir(folder), timeout=60)
        end_during_work(session, program, how, question="Stop Ripping and Quit?")
        left = os.listdir(folder) if os.path.isdir(folder) else []
        named = [name for name in left if not TEMPORARY_NAME.match(name) and name != "cover.jpg"]
        check(not named, f"ended by {how}, the album folder holds {named}")


@journey
def end_during_lookup(session):
    """The disc's lookup sent to a server that takes the request and never answers, and the
    program ended while it waits: it ends at once and cleanly."""
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES, seconds=[2, 2, 2])
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    asked = []

    def take_requests():
        while True:
            try:
                connection, _ = silent.accept()
            except OSError:
                return
            asked.append(connection)  # read, kept open, never answered

    threading.Thread(target=take_requests, daemon=True).start()
    base = f"http://127.0.0.1:{silent.getsockname()[1]}"
    session.update_settings({"services/musicBrainzBase": base + "/ws/2", "services/coverArtBase": base + "/caa/"})
    try:
        for how in ("quit", "sigterm", "close"):
            count = len(asked)
            program = session.app()
            open_image(session, program, disc)
            wait_until("the lookup to reach the server", lambda: len(asked) > count)
            end_during_work(session, program, how)
    finally:
        silent.close()
        for connection in asked:
            connection.close()


# --- every stop by keyboard and by screen reader ---------------------------------------------------

def _state_has(node, flag):
    from accessible import states
    state = states(node)
    return state is not None and state.contains(flag)


def _spoken_name(node):
    """What a screen reader says a control is: its name, or for a cell or an item its text."""
    if node.name and node.name.strip():
        return node.name
    if role_of(node) in ("table cell", "list item"):
        text = text_of(node)
        return text if text and text.strip() else ""
    return ""


def _extents(node):
    import pyatspi
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return extents.x, extents.y, extents.width, extents.height
    except Exception:
        return None


def _stop_fault(node):
    """What is wrong with `node` as a place the keyboard or a screen reader stops at: no name,
    a filler or pane, nothing to see."""
    from accessible import describe
    if role_of(node) in ("filler", "panel", "unknown"):
        return f"{describe(node)} is a filler or pane"
    if not _spoken_name(node):
        return f"{describe(node)} has no name"
    extents = _extents(node)
    if not extents or extents[2] <= 0 or extents[3] <= 0:
        return f"{describe(node)} takes no room on screen"
    return None


def focused_controls(program, window=None):
    """The showing controls of `window` (of every window when None) that read as focused. A table
    or list reads as focused together with the cell or item the keyboard is at: the cell stands
    for it."""
    import pyatspi
    focused = program.find_all(within=window, predicate=lambda node: _state_has(node, pyatspi.STATE_FOCUSED)
                               and role_of(node) not in ("frame", "dialog", "window"))
    if any(role_of(node) in ("table cell", "list item") for node in focused):
        focused = [node for node in focused if role_of(node) not in ("table", "tree table", "list")]
    return focused


def keyboard_pass(session, program, window_of, title=None, presses=60):
    """Tab round the window `window_of()` gives: each stop the keyboard reaches is the one
    showing control with the focus, and has a name; the pass ends back at the first stop."""
    from accessible import describe
    session.focus_window(title)
    walked = []
    first = None
    for press in range(presses + 1):
        if press:
            session.keys("Tab")
        window = window_of()
        focused = wait_until(f"a showing control of {window.name!r} to have the focus after {press} Tab",
                             lambda: focused_controls(program, window_of()))
        check(len(focused) == 1, f"{len(focused)} controls read as focused at once: "
                                 + "; ".join(describe(node) for node in focused))
        node = focused[0]
        key = (role_of(node), node.name, _extents(node))
        walked.append(describe(node))
        fault = _stop_fault(node)
        check(fault is None, f"{fault}; Tab walked: {walked}")
        if first is None:
            first = key
        elif key == first:
            print(f"  {window.name!r}: {len(walked) - 1} stops by Tab", flush=True)
            return walked
    raise JourneyFailure(f"Tab never came back to the first stop of {window_of().name!r}: {walked}")


def screen_reader_pass(program, window):
    """Every control of `window` a screen reader can move to (focusable, showing) reads with a
    name and takes room on screen; none is a filler or pane."""
    import pyatspi
    from accessible import walk, showing
    controls = 0
    for node, depth in walk(window, prune=lambda node: not showing(node)):
        if depth == 0 or not showing(node) or not _state_has(node, pyatspi.STATE_FOCUSABLE):
            continue
        # A table's cells are its data, read by their column: an empty one is a blank, not a fault.
        if role_of(node) == "table cell":
            continue
        controls += 1
        fault = _stop_fault(node)
        check(fault is None, f"in {window.name!r}: {fault}")
    check(controls > 0, f"no control of {window.name!r} can be moved to")
    print(f"  {window.name!r}: {controls} controls read", flush=True)


def main_lookup_and_settings(session, each_window):
    """The main window with a disc, its lookup sheet and Settings, each given to `each_window`."""
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES)
    start_lookup_service(session, disc)
    program = session.app()
    open_image(session, program, disc)
    wait_for_disc(program, RELEASE_ALBUM)
    each_window(program, lambda: program.window(main=True), None)

    session.focus_window()
    session.keys("ctrl+i")
    sheet = lookup_sheet(program)
    program.wait_for("list", "Releases", within=sheet)
    each_window(program, lambda: program.window("Album Lookup"), None)
    # The confirm step: the album's fields, where the files go and the path of the first file.
    program.press("Enter Manually", within=sheet)
    program.wait_for(name="Choose the Cover", within=sheet)
    program.press("Continue", within=sheet)
    program.wait_for("text", "Path of the first file", within=sheet)
    each_window(program, lambda: program.window("Album Lookup"), None)
    session.focus_window()
    session.keys("Escape")
    wait_until("the lookup sheet to close", lambda: program.window("Album Lookup") is None)

    session.focus_window()
    session.keys("ctrl+comma")
    wait_until("the Settings window", lambda: program.window("Settings"))
    each_window(program, lambda: program.window("Settings"), None)
    session.focus_window()
    session.keys("Escape")
    wait_until("Settings to close", lambda: program.window("Settings") is None)


@journey
def keyboard_only(session):
    """Tab round the main window, the lookup sheet and Settings: every stop is one showing,
    named control."""
    main_lookup_and_settings(session, lambda program, window_of, title: keyboard_pass(session, program, window_of, title))


def slider_reads_as_shown(program, name, shown):
    """The slider `name` reads its value as the screen shows it: as its text and its description;
    the number the bus carries besides is the value in the slider's own steps."""
    from accessible import describe
    slider = program.wait_for("slider", name)
    check(text_of(slider) == shown and slider.description == shown,
          f"{describe(slider)} reads {text_of(slider)!r}, not {shown!r} as it shows")


@journey
def screen_reader(session):
    """The main window, the lookup sheet and Settings read through the tree: every control a
    screen reader moves to has a name and shows, and a slider reads its value as it shows it."""
    passes = []

    def each_window(program, window_of, title):
        screen_reader_pass(program, window_of())
        if not passes:  # the main window, its rip options showing the MP3 preset
            slider_reads_as_shown(program, "Quality", "V0 · ≈ 245 kbps")
        passes.append(title)
    main_lookup_and_settings(session, each_window)


# --- from a disc to a moved library, by keys alone and by the tree alone ----------------------------

def key_to(session, program, what, predicate, key="Tab", presses=40):
    """Presses `key` until the one control with the keyboard focus is one `predicate` accepts,
    and gives it; each press has to move the focus."""
    from accessible import describe
    walked = []
    previous = None
    for press in range(presses + 1):
        if press:
            session.keys(key)
        focused = wait_until(f"the focus to move on {key} towards {what}",
                             lambda: [node for node in focused_controls(program)
                                      if (role_of(node), node.name, _extents(node)) != previous], timeout=5)
        check(len(focused) == 1, f"{len(focused)} controls read as focused at once: "
                                 + "; ".join(describe(node) for node in focused))
        node = focused[0]
        walked.append(describe(node))
        if predicate(node):
            return node
        previous = (role_of(node), node.name, _extents(node))
    raise JourneyFailure(f"{key} never reached {what}; it walked: {walked}")


def press_by_keys(session, program, name):
    """Tab to the enabled button `name` of the newest window, then Space."""
    session.focus_window()
    key_to(session, program, f"the button {name!r}",
           lambda node: role_of(node) == "push button" and node.name == name and is_enabled(node))
    session.keys("space")


def watch_first_removal(folders, names, snapshot):
    """Watches `folders` (which exist) for the first of the files `names` (or a watched folder
    itself) to be removed or moved away, and calls `snapshot()` the moment it is told. Gives a
    function that answers what `snapshot` gave, or None while nothing went."""
    import ctypes
    import threading
    libc = ctypes.CDLL(None, use_errno=True)
    moved_from, deleted, deleted_self, moved_self = 0x40, 0x200, 0x400, 0x800
    descriptor = libc.inotify_init1(os.O_CLOEXEC)
    check(descriptor >= 0, "no inotify")
    for folder in folders:
        check(libc.inotify_add_watch(descriptor, os.fsencode(folder),
                                     moved_from | deleted | deleted_self | moved_self) >= 0, f"can't watch {folder}")
    wanted = {os.fsencode(name) for name in names}
    seen = {}

    def run():
        while True:
            data = os.read(descriptor, 65536)
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if mask & (deleted_self | moved_self) or name in wanted:
                    try:
                        found = {"snapshot": snapshot()}
                    except Exception as error:
                        found = {"error": repr(error)}
                    found["gone"] = name.decode(errors="replace") or "a watched folder"
                    seen.update(found)
                    os.close(descriptor)
                    return

    threading.Thread(target=run, daemon=True).start()
    return lambda: seen or None


class ByKeys:
    """A person at the keyboard: Tab, the arrows, Space, Return and the program's shortcuts."""

    def __init__(self, session):
        self.session = session

    def start(self, program):
        # The preset pop-up: End chooses its last entry, FLAC.
        self.session.focus_window()
        key_to(self.session, program, "the preset pop-up",
               lambda node: role_of(node) == "combo box" and node.name.startswith("MP3"))
        self.session.keys("End")
        program.wait_for("combo box", "FLAC")

    def open_image(self, program, disc):
        open_image(self.session, program, disc)

    def rip(self, program):
        self.session.focus_window()
        self.session.keys("ctrl+r")
        sheet = lookup_sheet(program)
        program.wait_for("list", "Releases", within=sheet)
        press_by_keys(self.session, program, "Continue")
        program.wait_for(name="Choose the Cover", within=sheet)
        press_by_keys(self.session, program, "Continue")
        program.wait_for("text", "Album", within=sheet)
        press_by_keys(self.session, program, "Start Ripping")
        wait_until("the lookup sheet to close", lambda: program.window("Album Lookup") is None)
        report = wait_for_report(program)
        press_by_keys(self.session, program, "Done")
        wait_until("the report to close", lambda: program.find("push button", "Copy Log") is None)

    def play_from_disc(self, program, number):
        # Into the track table, down to the row, Return.
        self.session.focus_window()
        key_to(self.session, program, "the track table", lambda node: role_of(node) == "table cell")
        key_to(self.session, program, f"track {number}",
               lambda node: node.name in (f"Include track {number}", f"Play track {number}"), key="Down", presses=10)
        self.session.keys("Return")

    def open_album(self, program, title):
        self.session.focus_window()
        self.session.keys("ctrl+2")
        key_to(self.session, program, f"the album {title!r}",
               lambda node: role_of(node) == "list item" and node.name.startswith(title))
        self.session.keys("Return")

    def _to_cell(self, program, what, name, key):
        self.session.focus_window()
        return key_to(self.session, program, what, lambda node: role_of(node) == "table cell" and name(node.name),
                      key=key, presses=10)

    def play_from_album(self, program, title):
        # Into the album's track table, left to the play cells, down to the track, Space.
        self.session.focus_window()
        key_to(self.session, program, "the album's track table", lambda node: role_of(node) == "table cell")
        self._to_cell(program, "the play cells", lambda name: name.startswith("Play "), "Left")
        self._to_cell(program, f"the play cell of {title!r}", lambda name: name == f"Play {title}", "Down")
        self.session.keys("space")

    def heart(self, program, title):
        self._to_cell(program, f"the heart of {title!r}", lambda name: name == f"Add {title} to Favorites", "Right")
        self.session.keys("space")

    def pause(self, program):
        self.session.focus_window()
        self.session.keys("ctrl+p")

    def choose_move_destination(self, program, destination):
        press_by_keys(self.session, program, "Move Library…")
        program.wait_for("dialog", "Move Library")
        press_by_keys(self.session, program, "Choose Folder…")
        fill_chooser(self.session, program, destination)

    def move(self, program):
        press_by_keys(self.session, program, "Move Library")

    def finish_move(self, program):
        program.wait_for("push button", "Done", within=program.window("Move Library"), timeout=60)
        press_by_keys(self.session, program, "Done")


class ByTree:
    """A screen reader's user: the tree's actions, texts and focus, no key at all."""

    def __init__(self, session):
        self.session = session

    def start(self, program):
        # The pop-ups of the rip options take no choice through the tree; the preset is FLAC as
        # an earlier run left it.
        program.wait_for("combo box", "FLAC")

    def open_image(self, program, disc):
        # The menu command's answer comes only once its chooser has closed.
        item = wait_until("the menu command “Open Audio CD…”",
                          lambda: program.find("menu item", "Open Audio CD…", within=program.window(main=True),
                                               only_showing=False))
        from accessible import do_action_unanswered
        do_action_unanswered(item, "Press", "Click", "click")
        fill_chooser(self.session, program, disc.cue_path, by_keys=False)

    def rip(self, program):
        program.press("Rip CD")
        pass_lookup(self.session, program)
        report = wait_for_report(program)
        program.press("Done", within=report)
        wait_until("the report to close", lambda: program.find("push button", "Copy Log") is None)

    def play_from_disc(self, program, number):
        do_action(program.wait_for("table cell", f"Play track {number}"), "Press")

    def open_album(self, program, title):
        # The rip's card opens the album it saved. (A tile of the album grid offers only the
        # toggle that selects it.)
        program.press("Show in Library", within=program.window(main=True))

    def play_from_album(self, program, title):
        do_action(program.wait_for("table cell", f"Play {title}"), "Press")

    def heart(self, program, title):
        do_action(program.wait_for("table cell", f"Add {title} to Favorites"), "Toggle")

    def pause(self, program):
        program.press("Pause")

    def choose_move_destination(self, program, destination):
        program.press("Move Library…")
        sheet = program.wait_for("dialog", "Move Library")
        program.press("Choose Folder…", within=sheet)
        fill_chooser(self.session, program, destination, by_keys=False)

    def move(self, program):
        program.press("Move Library", within=program.window("Move Library"))

    def finish_move(self, program):
        program.press("Done", within=program.window("Move Library"), timeout=60)


# The rip options' FLAC preset as the program stores it.
FLAC_ENCODING = {"format": "flac", "mp3Mode": "vbr", "mp3Bitrate": 320, "mp3VBRLevel": 0, "mp3AlgorithmQuality": 2,
                 "channelMode": "jointStereo", "aacMode": "constrainedVBR", "aacBitrate": 256, "sampleRate": 0}


def rip_play_move(session, person):
    """A disc image opened and ripped to FLAC through the lookup, a track played from the disc's
    table, the album opened in the library, a track played from its page and hearted, and the
    library moved to another folder, each step taken by `person` (ByKeys or ByTree); what the
    person would check then: the files and their tags, what plays, the favourite, and the library
    in its new folder, every file the same, the old one removed only once the copies were there."""
    # Tracks long enough that none ends, and writes a play count, while the journey goes on.
    disc = discimage.write_disc(os.path.join(session.work, "image"), ALBUM, ARTIST, TITLES, seconds=30)
    start_lookup_service(session, disc)
    if isinstance(person, ByTree):
        session.update_settings({"encoding": session.stored_bytes(json.dumps(FLAC_ENCODING).encode())})
    program = session.app()
    person.start(program)

    person.open_image(program, disc)
    wait_for_disc(program, RELEASE_ALBUM)
    person.rip(program)
    album_folder = os.path.join(library_folder(session), RELEASE_ARTIST, RELEASE_ALBUM)
    check_flac_rip(disc, album_folder, RELEASE_ALBUM, RELEASE_ARTIST, RELEASE_TITLES)

    person.play_from_disc(program, 2)
    wait_until("playerctl to see the second track play", lambda: playerctl(session, "status") == "Playing"
               and playerctl(session, "metadata", "xesam:title") == RELEASE_TITLES[1])
    program.wait_for("table cell", "Now playing")

    person.open_album(program, RELEASE_ALBUM)
    title = RELEASE_TITLES[2]
    # The album's page, with its heart cells.
    program.wait_for("table cell", f"Add {title} to Favorites")
    person.play_from_album(program, title)
    wait_until("playerctl to see the third track play", lambda: playerctl(session, "status") == "Playing"
               and playerctl(session, "metadata", "xesam:title") == title)
    person.heart(program, title)
    program.wait_for("table cell", f"Remove {title} from Favorites")
    wait_until("the favourite to be saved", lambda: favourites(album_folder) == [title])
    # Nothing plays while the library moves, so that no play count changes a file on its way.
    person.pause(program)
    wait_until("playerctl to see the pause", lambda: playerctl(session, "status") == "Paused")

    destination = os.path.join(session.work, "Moved Library")
    os.makedirs(destination)
    person.choose_move_destination(program, destination)
    program.wait_for("push button", "Move Library", within=program.window("Move Library"), predicate=is_enabled)
    before = checksums(library_folder(session))
    watched = sorted({os.path.dirname(path) for path in before} | {library_folder(session)})
    first_removal = watch_first_removal(watched, [os.path.basename(path) for path in before],
                                        lambda: set(checksums(destination).values()))
    person.move(program)
    person.finish_move(program)

    after = set(checksums(destination).values())
    missing = [path for path, digest in before.items() if digest not in after]
    check(not missing, f"not found in the new folder: {missing}")
    removal = wait_until("the originals to be removed", first_removal, timeout=10)
    check("error" not in removal, f"the new folder could not be read when {removal['gone']} went: "
                                  f"{removal.get('error')}")
    early = [path for path, digest in before.items() if digest not in removal["snapshot"]]
    check(not early, f"{removal['gone']} was removed while the new folder still lacked {early}")
    check(not os.path.exists(album_folder), f"the old album folder {album_folder} is still there")
    moved = os.path.join(destination, RELEASE_ARTIST, RELEASE_ALBUM)
    check(favourites(moved) == [title], f"the moved album's favourites are {favourites(moved)}")


@journey
def rip_play_move_by_keys(session):
    """Rip, play from the disc and the album page, heart, move the library: keys alone."""
    rip_play_move(session, ByKeys(session))


@journey
def rip_play_move_by_tree(session):
    """The same through the accessibility tree alone: its actions, texts and focus, no key."""
    rip_play_move(session, ByTree(session))


def quit_from_menu(session):
    """File ▸ Quit, through the menu item's accessibility action."""
    Program(session).menu_command("Quit")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("journey", choices=sorted(JOURNEYS))
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    started = time.monotonic()
    with Session(args.journey, os.path.abspath(args.app), args.out) as session:
        print(f"  session up after {time.monotonic() - started:.1f} s", flush=True)
        JOURNEYS[args.journey](session)
        print(f"  journey done after {time.monotonic() - started:.1f} s", flush=True)
        if session.program and session.program.poll() is None:
            quit_from_menu(session)
            try:
                session.program.wait(10)
            except subprocess.TimeoutExpired:
                pass
    print(f"journey {args.journey} passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
