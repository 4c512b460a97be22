#!/usr/bin/env python3
"""Checks the path rule of src/README.md: a file's path goes in and out of the file system and of a
URL only through platform/LocalPaths, which carries names that are not UTF-8 by their bytes.

- Raw conversions: QUrl's own toLocalFile and fromLocalFile, and QFile::encodeName and decodeName,
  turn such bytes into U+FFFD, so they appear nowhere else in the tree, not even as a function
  pointer. A URL's path() decodes the same way: it is read from a QUrl (a name declared as one,
  a name that says it is a URL, or a QUrl made on the spot) only in the few places listed below,
  which never hand it to the file system as a file's name.
- Qt's file classes (QFile, QFileInfo, QDir, QImageReader…) spell the path they are given anew, so
  for a carried name they open another, missing file. One is made from a path, or one of their
  static members that reach the file system (QFile::exists, QFile::remove, QFileInfo::exists…) or
  a QDir made on the spot (QDir().mkpath) is given one, only when that path is a constant (a
  literal, a k-constant), or the class reads a device (`&buffer`). A QFileInfo or QDir made on the
  spot may still take a path's text apart (QFileInfo(path).fileName(), QDir(path).dirName()),
  which never reaches the file system. Everything else goes through LocalPaths (openFile,
  pathExists, isFolder, canonicalPath, makeFolders, removeFile) or library/WholeFile; the few
  places whose Qt class is handed only the program's own or the desktop's folders are listed below
  with their reason.

    check_path_rule.py <source folder>     checks the tree; fails when it read no file at all
    check_path_rule.py --self-test         proves the check tells a raw call from the rest
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpp_text import code_of, sources  # noqa: E402

_RAW = re.compile(r"\b(toLocalFile|fromLocalFile|QFile\s*::\s*encodeName|QFile\s*::\s*decodeName)\b")
# The names a file declares as a QUrl: a variable, a parameter, a member.
_URL_DECLARED = re.compile(r"\bQUrl\b(?:\s*[&*]\s*|\s+)(?:const\s+)?(\w+)\s*(?=[=;,){(\[]|$)", re.MULTILINE)
# A path read from a URL: name.path(…), name->path(…), QUrl(…).path(…), fileUrl(…).path(…).
_PATH_OF = re.compile(r"(\b\w+\b|\))\s*(?:\.|->)\s*path\s*\(")


def url_path_faults(code):
    """(line, "QUrl::path") for each path read from what is plainly a URL in `code`."""
    declared = set(_URL_DECLARED.findall(code))
    faults = []
    for m in _PATH_OF.finditer(code):
        owner = m.group(1)
        if owner == ")":
            # What a call gave: a URL when the call is QUrl's making or one of ours that makes one.
            opening, depth = None, 0
            for i in range(m.start(1), -1, -1):
                depth += code[i] == ")"
                depth -= code[i] == "("
                if depth == 0:
                    opening = i
                    break
            called = re.search(r"(\w+)\s*$", code[:opening] if opening is not None else "")
            if not called or called.group(1) not in ("QUrl", "fileUrl", "url", "fileURL"):
                continue
        elif owner not in declared and "url" not in owner.lower():
            continue
        faults.append((code.count("\n", 0, m.start()) + 1, "QUrl::path"))
    return faults


# The one file that may convert by Qt's own functions: the one that wraps them.
ALLOWED = {os.path.join("platform", "LocalPaths.cpp")}

FILE_CLASSES = ("QFile", "QFileInfo", "QDir", "QDirIterator", "QImageReader", "QImageWriter", "QSaveFile",
                "QLockFile", "QSettings", "QTemporaryFile", "QTemporaryDir", "QStorageInfo")
_CLASS = re.compile(r"\b(" + "|".join(FILE_CLASSES) + r")\b")
# Static members that take a path and reach the file system with it.
_PATH_STATICS = {"exists", "remove", "rename", "copy", "link", "setPermissions", "permissions", "moveToTrash",
                 "resize", "symLinkTarget", "setCurrent", "imageFormat"}
# Members of a QFileInfo or QDir made on the spot that only take its text apart.
_TEXT_ONLY = {
    "QFileInfo": {"fileName", "suffix", "completeSuffix", "baseName", "completeBaseName", "path", "filePath",
                  "absolutePath", "absoluteFilePath"},
    "QDir": {"dirName", "path", "absolutePath", "filePath", "absoluteFilePath", "relativeFilePath"},
}
# Members of a QDir made on the spot that take a path.
_DIR_PATH_MEMBERS = {"mkpath", "mkdir", "rmdir", "rmpath", "remove", "rename", "exists"}
# A path that is a constant: a literal (blanked to "" by code_of), perhaps with arguments filled
# in, a k-constant, or the system's temporary folder with a literal after it.
_CONSTANT = re.compile(r'^(?:QDir::tempPath\(\)\s*\+\s*)?(?:QStringLiteral\(""\)|QLatin1String(?:View)?\(""\)'
                       r'|QString::fromLatin1\((?:""|k[A-Z]\w*)\)|u?""|k[A-Z]\w*)(?:\s*\.\s*arg\([^()]*\))?$')
# The parameters of a function's declaration rather than the arguments of an object's making.
_PARAMETERS = re.compile(r"^\s*(?:const\s+)?[\w:<>]+(?:\s+|\s*[&*]+\s*)\w+\s*(?:,|=|$)")
# Qt file classes handed only paths the program or the desktop makes, never a carried name.
ALLOWED_CLASSES = {
    # The applications folders of the desktop, listed by Qt itself; the relative name of an entry.
    (os.path.join("platform", "DesktopEntry.cpp"), "QDirIterator"),
    (os.path.join("platform", "DesktopEntry.cpp"), "QDir"),
    # QLockFile and QSettings take a name: the runtime folder's lock, the settings file and its lock.
    (os.path.join("platform", "SingleInstance.cpp"), "QLockFile"),
    (os.path.join("platform", "SettingsStore.cpp"), "QLockFile"),
    (os.path.join("platform", "SettingsStore.cpp"), "QSettings"),
    # The program's own caches, whose names it makes: covers handed to the desktop, notification
    # pictures, the thumbnails' folders (made from a hash).
    (os.path.join("playback", "PlayerModel.cpp"), "QDir"),
    (os.path.join("app", "RipNotifications.cpp"), "QDirIterator"),
    (os.path.join("library", "LibraryStore.cpp"), "QDir"),
    # The program's resources (":/symbols/…").
    (os.path.join("views", "kit", "look", "Icons.cpp"), "QFile::exists"),
    # The paths of web addresses (the services' base URLs), never of a file.
    (os.path.join("metadata", "ServiceSettings.cpp"), "QUrl::path"),
    # A drive track's own URL scheme: read as text, and as its percent-encoded bytes when the
    # text lost any (the same carrying a file URL gets).
    (os.path.join("engine", "DriveReader.cpp"), "QUrl::path"),
    # An album's id, and the last name of a disc's URL, for a URL that is no file URL (a file
    # URL's goes through localPath).
    (os.path.join("app", "AppModelActions.cpp"), "QUrl::path"),
    (os.path.join("engine", "AudioDisc.cpp"), "QUrl::path"),
    # The extension of a track's name, which only names its format.
    (os.path.join("app", "MusicAppExport.cpp"), "QUrl::path"),
    # Whether an item lies in a folder: both paths decoded alike and compared, never opened.
    (os.path.join("playback", "PlayerModel.cpp"), "QUrl::path"),
}


def _bracketed(code, at):
    """The text inside the bracket that opens at `at`, and the index after its partner."""
    depth = 0
    for i in range(at, len(code)):
        if code[i] in "({[":
            depth += 1
        elif code[i] in ")}]":
            depth -= 1
            if depth == 0:
                return code[at + 1:i], i + 1
    return code[at + 1:], len(code)


def _first_argument(args):
    depth = 0
    for i, c in enumerate(args):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == "," and depth == 0:
            return args[:i].strip()
    return args.strip()


def _is_safe(argument):
    return argument in ("", "this", "nullptr") or argument.startswith("&") or bool(_CONSTANT.match(argument))


def _member_after(code, at):
    """(name, arguments) of a member called right after `at`, or None."""
    m = re.match(r"\s*\.\s*(\w+)\s*\(", code[at:])
    if not m:
        return None
    args, _ = _bracketed(code, at + m.end() - 1)
    return m.group(1), args


def file_class_faults(code):
    """(line, what) for each Qt file class given a path that is not a constant, in `code`."""
    faults = []
    for m in _CLASS.finditer(code):
        line_start = code.rfind("\n", 0, m.start()) + 1
        if code[line_start:m.start()].lstrip().startswith("#"):
            continue  # an include
        cls, at = m.group(1), m.end()
        line = code.count("\n", 0, m.start()) + 1
        static = re.match(r"\s*::\s*(\w+)\s*\(", code[at:])
        if static:
            args, _ = _bracketed(code, at + static.end() - 1)
            if static.group(1) in _PATH_STATICS and not _is_safe(_first_argument(args)):
                faults.append((line, f"{cls}::{static.group(1)}"))
            continue
        # Made: "QFile file(path)", "QFile(path)", "make_unique<QFile>(path)", a base's "QSettings(…)".
        made = re.match(r"(\s*>)?\s*(\w+\s*)?([({])", code[at:])
        if not made or (made.group(1) and made.group(2)):
            continue  # a type (a parameter, a template's argument, a return type)
        named = made.group(2) and made.group(2).strip()
        if named in ("const", "operator"):
            continue
        args, after = _bracketed(code, at + made.end() - 1)
        if named and _PARAMETERS.match(args):
            continue  # a function returning the class, declared or defined
        member = None if named or made.group(1) else _member_after(code, after)
        if _is_safe(_first_argument(args)):
            if cls == "QDir" and member and member[0] in _DIR_PATH_MEMBERS and not _is_safe(_first_argument(member[1])):
                faults.append((line, f"QDir().{member[0]}"))
            continue
        if member and member[0] in _TEXT_ONLY.get(cls, ()):
            continue
        faults.append((line, cls))
    return faults


def faults_in(text):
    """(line, word) for each raw conversion and each Qt file class given a path in `text`."""
    code = code_of(text)
    raw = [(code.count("\n", 0, m.start()) + 1, re.sub(r"\s", "", m.group(1))) for m in _RAW.finditer(code)]
    return sorted(raw + file_class_faults(code) + url_path_faults(code))


def check_tree(folder):
    if not os.path.isdir(folder):
        print(f"{folder}: no such folder")
        return 1
    read, faults = 0, []
    for path, relative, text in sources(folder):
        if relative in ALLOWED:
            continue
        faults += [(path, line, word) for line, word in faults_in(text) if (relative, word) not in ALLOWED_CLASSES]
        read += 1
    for path, line, word in faults:
        print(f"{path}:{line}: {word}: go through platform/LocalPaths.h (localPath, fileUrl, encodedPath, openFile…)")
    if read == 0:
        print(f"{folder}: read no source file")
        return 1
    print(f"{read} files read, {len(faults)} paths past platform/LocalPaths")
    return 1 if faults else 0


SELF_TEST = [
    ("const QString path = localPath(url);", True),
    ("const QUrl url = fileUrl(path);", True),
    ("// not url.toLocalFile(): it loses bytes", True),
    ("/* QUrl::fromLocalFile(path) */ const QUrl u = fileUrl(path);", True),
    ('const char *help = "toLocalFile()";', True),
    ("const QChar quote = u'\"'; const QUrl url = fileUrl(path);", True),
    ('const auto text = R"(QUrl::fromLocalFile(path))";', True),
    ("const QString path = url.toLocalFile();", False),
    ("const QUrl url = QUrl::fromLocalFile(path);", False),
    ("const QString path = url\n    .toLocalFile ();", False),
    ("std::transform(b, e, out, &QUrl::fromLocalFile);", False),
    ("const QChar quote = u'\"'; const QString p = url.toLocalFile();", False),
    ('const QString s = QStringLiteral("a\\"b") + url.toLocalFile();', False),
    ("const QByteArray bytes = QFile::encodeName(path);", False),
    ("const QString name = QFile :: decodeName(entry->d_name);", False),
    # Qt's file classes: a device, a constant, the text of a path taken apart, a declaration.
    ("QImageReader reader(&buffer);", True),
    ('QFile mounts(QStringLiteral("/proc/self/mountinfo"));', True),
    ('QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(descriptor));', True),
    ("QFile info(QString::fromLatin1(kMountInfoPath));", True),
    ('auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/x-XXXXXX"));', True),
    ("QFile file;\nif (!openFile(file, path, QIODevice::ReadOnly)) return;", True),
    ("const QString name = QFileInfo(path).fileName();", True),
    ("const QString base = QFileInfo(\n    fileName).completeBaseName();", True),
    ("return QDir(m_folder).filePath(m_name + QStringLiteral(\".lock\"));", True),
    ("const QString clean = QDir::cleanPath(path); const bool a = QDir::isAbsolutePath(clean);", True),
    ('if (!QFile::exists(QStringLiteral(":/symbols/play.svg"))) return;', True),
    ("std::unique_ptr<QSettings> open(const QString &filePath);", True),
    ("QFileInfo infoOf(const QString &path, bool follow = true);", True),
    ("void read(const QFile &file, QDir::Filters filters, QSettings *settings);", True),
    ("if (lock->error() == QLockFile::LockFailedError) return;", True),
    ("QImageReader reader(localPath(file));", False),
    ("QFile file(path);", False),
    ("QFile file(\n    path);", False),
    ("const QFileInfo info(path);", False),
    ("const bool folder = QFileInfo(path).isDir();", False),
    ("const QString real = QFileInfo(path).canonicalFilePath();", False),
    ("auto lock = std::make_unique<QLockFile>(lockPath());", False),
    ('auto *writer = new QImageWriter(path, "jpeg");', False),
    ("QDirIterator it(folder, QDir::Files);", False),
    ("Store(const QString &p, Format f) : QSettings(p, f) {}", False),
    ("QFileInfo::exists(bookmark->path);", False),
    ("QFile::remove(*found);", False),
    ("QDir().mkpath(folder);", False),
    ("const QStorageInfo storage(path);", False),
    # A URL's path decodes as toLocalFile does; the path of a file's text or a D-Bus object is no URL's.
    ("const QString path = url.path();", False),
    ("void f(const QUrl &folder) { open(folder.path()); }", False),
    ("QUrl cover = album.coverURL; read(cover.path());", False),
    ("const QString p = m_rootUrl.path(QUrl::FullyEncoded);", False),
    ("const QString p = fileUrl(name).path();", False),
    ("const QString p = QUrl(text).path();", False),
    ("const QString p = entry->fileURL->path();", False),
    ("const QString folder = QFileInfo(file).path();", True),
    ("const QString object = reply.value().path();", True),
    ("const QString object = qdbus_cast<QDBusObjectPath>(value).path();", True),
    ("const QString base = written.path();", True),
    ("const QString path = localPath(url);", True),
]


def self_test():
    wrong = []
    for text, allowed in SELF_TEST:
        if (not faults_in(text)) != allowed:
            wrong.append(f"{'refused' if allowed else 'let through'}: {text!r}")
    # The tree walk: a planted raw call in a tree fails it, LocalPaths.cpp itself passes, and a
    # tree with no source fails rather than passing having read nothing.
    import tempfile
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "platform"))
        with open(os.path.join(tree, "platform", "LocalPaths.cpp"), "w", encoding="utf-8") as f:
            f.write("QString localPath(const QUrl &url) { return url.toLocalFile(); }\n")
        with open(os.path.join(tree, "platform", "Other.cpp"), "w", encoding="utf-8") as f:
            f.write("QString f(const QUrl &url) { return localPath(url); }\n")
        if check_tree(tree) != 0:
            wrong.append("refused: a tree whose only raw call is in LocalPaths.cpp")
        with open(os.path.join(tree, "platform", "Planted.h"), "w", encoding="utf-8") as f:
            f.write("inline QUrl g(const QString &p) { return QUrl::fromLocalFile(p); }\n")
        if check_tree(tree) == 0:
            wrong.append("let through: a tree with a planted raw call")
        os.remove(os.path.join(tree, "platform", "Planted.h"))
        os.makedirs(os.path.join(tree, "library"))
        with open(os.path.join(tree, "library", "Cover.cpp"), "w", encoding="utf-8") as f:
            f.write("QImage cover(const QUrl &u) { QImageReader reader(localPath(u)); return reader.read(); }\n")
        if check_tree(tree) == 0:
            wrong.append("let through: a tree with a Qt file class given a carried path")
    with tempfile.TemporaryDirectory() as empty:
        if check_tree(empty) == 0:
            wrong.append("let through: a tree with no source file")
    for line in wrong:
        print(line)
    print(f"{len(SELF_TEST)} cases and 4 trees, {len(wrong)} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(check_tree(sys.argv[1]))
