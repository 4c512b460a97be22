"""A short audio CD as a CUE sheet and a BIN image, synthesized: each track a tone of its own (or
noise), so that a rip's audio can be compared with the image sample for sample."""
import base64
import hashlib
import math
import os
import random
import struct

SECTOR = 2352          # bytes of audio in one CD sector
SECTORS_PER_SECOND = 75
LEAD_IN = 150          # the sectors before the first track, counted in the disc's addresses


class Track:
    def __init__(self, number, title, performer, start, sectors):
        self.number = number
        self.title = title
        self.performer = performer
        self.start = start        # first sector in the image
        self.sectors = sectors


class DiscImage:
    def __init__(self, cue_path, bin_path, album, artist, tracks):
        self.cue_path = cue_path
        self.bin_path = bin_path
        self.album = album
        self.artist = artist
        self.tracks = tracks

    def track_audio(self, track):
        """The track's samples as the image holds them: 16-bit little-endian stereo."""
        with open(self.bin_path, "rb") as file:
            file.seek(track.start * SECTOR)
            return file.read(track.sectors * SECTOR)

    def disc_id(self):
        """The disc's MusicBrainz ID, from its table of contents."""
        leadout = sum(t.sectors for t in self.tracks) + LEAD_IN
        text = "%02X%02X%08X" % (1, len(self.tracks), leadout)
        for index in range(99):
            text += "%08X" % (self.tracks[index].start + LEAD_IN if index < len(self.tracks) else 0)
        digest = base64.b64encode(hashlib.sha1(text.encode("ascii")).digest()).decode("ascii")
        return digest.replace("+", ".").replace("/", "_").replace("=", "-")


def tone(frequency, sectors, volume=0.3):
    """`sectors` of a stereo tone; `frequency` in whole hertz, so that one second of it repeats
    seamlessly and long tracks cost no more to make than short ones."""
    second = bytearray()
    for i in range(44100):
        left = int(volume * 32767 * math.sin(2 * math.pi * frequency * i / 44100))
        right = int(volume * 32767 * math.sin(2 * math.pi * (frequency * 3 // 2) * i / 44100))
        second += struct.pack("<hh", left, right)
    size = sectors * SECTOR
    whole, rest = divmod(size, len(second))
    return bytes(second) * whole + bytes(second[:rest])


def noise(sectors):
    """`sectors` of stereo noise, the costliest sound for an encoder; a few seconds of it repeat,
    which costs an encoder no less, so that long tracks are quick to make."""
    block = random.Random(0x5EED).randbytes(5 * SECTORS_PER_SECOND * SECTOR)
    whole, rest = divmod(sectors * SECTOR, len(block))
    return block * whole + block[:rest]


def write_disc(folder, album, artist, titles, seconds=2.0, name="disc", image_name=None, encoding="utf-8",
               noisy=()):
    """Writes `<name>.cue` and its image, `<name>.bin` unless `image_name` names it, with one track
    per title; the CUE text (and the FILE line) in `encoding`, the image's name on disk in UTF-8.
    `seconds` is every track's length, or a list of one length per track; the tracks whose index
    is in `noisy` hold noise instead of a tone."""
    os.makedirs(folder, exist_ok=True)
    image_name = image_name or name + ".bin"
    bin_path = os.path.join(folder, image_name)
    cue_path = os.path.join(folder, name + ".cue")
    tracks = []
    start = 0
    lengths = seconds if isinstance(seconds, (list, tuple)) else [seconds] * len(titles)
    with open(bin_path, "wb") as image:
        for index, title in enumerate(titles):
            sectors = int(lengths[index] * SECTORS_PER_SECOND)
            image.write(noise(sectors) if index in noisy else tone(330 + 110 * index, sectors))
            tracks.append(Track(index + 1, title, artist, start, sectors))
            start += sectors
    lines = [f'PERFORMER "{artist}"', f'TITLE "{album}"', f'FILE "{image_name}" BINARY']
    for track in tracks:
        minutes, rest = divmod(track.start, 60 * SECTORS_PER_SECOND)
        seconds_part, frames = divmod(rest, SECTORS_PER_SECOND)
        lines += [f"  TRACK {track.number:02d} AUDIO", f'    TITLE "{track.title}"',
                  f'    PERFORMER "{track.performer}"', f"    INDEX 01 {minutes:02d}:{seconds_part:02d}:{frames:02d}"]
    with open(cue_path, "w", encoding=encoding) as cue:
        cue.write("\n".join(lines) + "\n")
    return DiscImage(cue_path, bin_path, album, artist, tracks)
