# The calibre bridge: answers Lekta's metadata and cover lookups with the metadata sources of
# an installed calibre. It runs under calibre's own Python (calibre-debug -e bridge.py), reads
# one request {"hook": ..., "payload": ...} from standard input, prints one answer
# {"ok": ..., "data": ..., "message": ...} on standard output and exits with status 0.
#
# Payload of both hooks: {"authors": [...], "identifiers": {...}, "timeout": 30, "title": ...}.
#   metadata.identify -> data {"candidates": [...]}, best match first
#   cover.download    -> data {"cover": {"source", "format", "width", "height", "data_base64"}}
#                        or {"cover": null}
#
# Only the standard library and calibre are used, and nothing newer than Python 3.8.

import base64
import json
import os
import sys
import threading
import traceback

# A result that calibre merged from several sources names no single one.
MERGED_SOURCE = 'Calibre'
# Lekta kills the bridge at 90 seconds; it answers on its own well before that.
LONGEST_CALL_SECONDS = 80
TOO_LONG = 'The metadata sources took too long to answer. Try again later.'
NO_SOURCES = 'No metadata sources are enabled in calibre. Enable some in calibre\'s metadata download settings.'


class Answer:
    '''The one answer, written once to the standard output that the bridge kept aside.'''

    def __init__(self):
        # Whatever calibre or the user's calibre plugins print must not mix with the answer:
        # standard output is kept aside for the answer alone, everything else goes to stderr.
        self.fd = os.dup(1)
        os.dup2(2, 1)
        sys.stdout = sys.stderr
        self.lock = threading.Lock()

    def send(self, ok, data=None, message=None):
        self.lock.acquire()  # never released: a second answer waits here until the exit
        payload = json.dumps({'ok': ok, 'data': data, 'message': message}, ensure_ascii=False).encode('utf-8')
        while payload:
            payload = payload[os.write(self.fd, payload):]
        os.close(self.fd)
        sys.stderr.flush()
        # Sources that did not finish in time keep their threads; they must not hold the exit.
        os._exit(0)


def stderr_log():
    from calibre.utils.logging import ThreadSafeLog, Stream

    class ToStderr(Stream):
        def prints(self, level, *args, **kwargs):
            print(*args, file=sys.stderr)

    log = ThreadSafeLog(level=ThreadSafeLog.DEBUG)
    log.outputs = [ToStderr()]
    return log


def text_or_none(value):
    if value is None:
        return None
    value = str(value).strip()
    return value or None


def raw_candidate(mi):
    '''A calibre Metadata object as the RawCandidate that Lekta reads.'''
    from calibre.ebooks.metadata.book.base import Metadata
    from calibre.utils.date import UNDEFINED_DATE, as_utc
    unknown = Metadata(None)  # calibre's placeholders for fields a source left empty
    plugin = getattr(mi, 'identify_plugin', None)
    title = text_or_none(mi.title)
    if title == text_or_none(unknown.title):
        title = None
    authors = [str(a) for a in (mi.authors or []) if a and a not in (unknown.authors or [])]
    series = text_or_none(mi.series)
    published = None
    pubdate = getattr(mi, 'pubdate', None)
    if pubdate is not None and pubdate.year > UNDEFINED_DATE.year:
        published = as_utc(pubdate).date().isoformat()  # calibre keeps dates in UTC
    series_index = None
    if series and mi.series_index is not None:
        series_index = float(mi.series_index)
    return {
        'source': text_or_none(getattr(plugin, 'name', None)) or MERGED_SOURCE,
        'title': title,
        'authors': authors,
        'publisher': text_or_none(mi.publisher),
        'published': published,
        'series': series,
        'series_index': series_index,
        'identifiers': {str(k): str(v) for k, v in (mi.get_identifiers() or {}).items() if v},
        'languages': [str(lang) for lang in (mi.languages or []) if lang and lang != 'und'],
        'tags': [str(t) for t in (mi.tags or []) if t],
        'comments_html': text_or_none(mi.comments),
    }


def cover_image(found):
    '''calibre's (plugin, width, height, format, bytes) as the CoverImage that Lekta reads.'''
    from calibre.utils.imghdr import identify as identify_image
    plugin, width, height, fmt, data = found
    # calibre may have re-encoded the picture after the source named its format: the bytes tell.
    fmt, width, height = identify_image(data)
    return {
        'source': text_or_none(getattr(plugin, 'name', None)) or MERGED_SOURCE,
        'format': (fmt or 'jpeg').lower(),
        'width': max(0, int(width)),
        'height': max(0, int(height)),
        'data_base64': base64.b64encode(data).decode('ascii'),
    }


def sources_enabled(kind):
    from calibre.customize.ui import metadata_plugins
    return any(p.is_configured() for p in metadata_plugins([kind]))


def identify_books(answer, title, authors, identifiers, timeout):
    from calibre.ebooks.metadata.sources.identify import identify
    if not sources_enabled('identify'):
        answer.send(False, message=NO_SOURCES)
    results = identify(stderr_log(), threading.Event(), title=title, authors=authors,
                       identifiers=identifiers, timeout=timeout)
    answer.send(True, {'candidates': [raw_candidate(mi) for mi in results]})


def download_cover(answer, title, authors, identifiers, timeout):
    from calibre.ebooks.metadata.sources.covers import download_cover as calibre_download_cover
    if not sources_enabled('cover'):
        answer.send(False, message=NO_SOURCES)
    found = calibre_download_cover(stderr_log(), title=title, authors=authors,
                                   identifiers=identifiers, timeout=timeout)
    answer.send(True, {'cover': cover_image(found) if found else None})


def read_request(answer):
    try:
        request = json.loads(sys.stdin.buffer.read().decode('utf-8'))
        payload = request['payload']
        hook = request['hook']
        title = text_or_none(payload.get('title'))
        authors = [str(a) for a in payload.get('authors') or []]
        identifiers = {str(k): str(v) for k, v in (payload.get('identifiers') or {}).items()}
        timeout = int(payload.get('timeout') or 30)
    except Exception:
        traceback.print_exc()
        answer.send(False, message='The lookup request could not be read.')
    return hook, title, authors, identifiers, max(1, min(timeout, LONGEST_CALL_SECONDS))


def main():
    answer = Answer()
    try:
        watchdog = threading.Timer(LONGEST_CALL_SECONDS, lambda: answer.send(False, message=TOO_LONG))
        watchdog.daemon = True
        watchdog.start()
        hook, title, authors, identifiers, timeout = read_request(answer)
        if not title and not authors and not identifiers:
            answer.send(False, message='The book needs a title, an author or an identifier to be looked up.')
        if hook == 'metadata.identify':
            identify_books(answer, title, authors, identifiers, timeout)
        elif hook == 'cover.download':
            download_cover(answer, title, authors, identifiers, timeout)
        else:
            answer.send(False, message='The calibre bridge cannot answer "%s".' % hook)
    except BaseException as error:
        traceback.print_exc()
        answer.send(False, message='The metadata lookup failed: %s' % (error or type(error).__name__))


if __name__ == '__main__':
    main()
