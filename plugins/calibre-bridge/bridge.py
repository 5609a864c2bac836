# The calibre bridge: answers Lekta's metadata and cover lookups with the metadata sources of
# an installed calibre. It runs under calibre's own Python (calibre-debug -e bridge.py), reads
# one request {"hook": ..., "payload": ...} from standard input, prints one answer
# {"ok": ..., "data": ..., "message": ...} on standard output and exits with status 0.
#
# Payload of both hooks: {"authors": [...], "identifiers": {...}, "timeout": 30, "title": ...}.
#   metadata.identify -> data {"candidates": [...]}, best match first
#   cover.download    -> data {"cover": {"source", "format", "width", "height", "data_base64"}}
#                        or {"cover": null}

import base64
import json
import os
import sys
import threading
import time
import traceback

# Whatever calibre prints must not mix with the answer: standard output is kept aside for the
# answer alone, and everything else printed goes to standard error.
ANSWER_FD = os.dup(1)
os.dup2(2, 1)
sys.stdout = sys.stderr

NO_SOURCES = 'No metadata sources are enabled in calibre. Enable some in calibre\'s metadata download settings.'
UNREACHABLE = 'Could not reach the metadata sources. Check your internet connection and try again.'
SLACK_SECONDS = 15
LONGEST_CALL_SECONDS = 80


def answer(ok, data=None, message=None):
    text = json.dumps({'ok': ok, 'data': data, 'message': message}, ensure_ascii=False)
    payload = text.encode('utf-8')
    while payload:
        written = os.write(ANSWER_FD, payload)
        payload = payload[written:]
    os.close(ANSWER_FD)
    sys.stderr.flush()
    # Sources that did not finish in time keep their threads; they must not hold the exit.
    os._exit(0)


class SourceLog:
    '''A calibre log for one source that writes to standard error and remembers errors.'''

    def __init__(self, name):
        from calibre.utils.logging import ThreadSafeLog, Stream
        bridge_log = self

        class CountingStream(Stream):
            def prints(self, level, *args, **kwargs):
                if level >= ThreadSafeLog.ERROR:
                    bridge_log.errors += 1
                print('[%s]' % name, *args, file=sys.stderr)

        self.errors = 0
        self.log = ThreadSafeLog(level=ThreadSafeLog.DEBUG)
        self.log.outputs = [CountingStream()]


def run_sources(sources, work, timeout):
    '''Runs work(source, log) for every source at once; gives {source: (finished, failed)}.'''
    outcome = {}
    threads = []
    for source in sources:
        log = SourceLog(source.name)

        def run(source=source, log=log):
            try:
                error = work(source, log.log)
            except Exception:
                log.log.exception('Source', source.name, 'failed')
                error = 'failed'
            outcome[source] = (True, bool(error) or log.errors > 0)

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        threads.append(thread)
    deadline = time.monotonic() + min(timeout + SLACK_SECONDS, LONGEST_CALL_SECONDS)
    for thread in threads:
        thread.join(max(0, deadline - time.monotonic()))
    return {source: outcome.get(source, (False, True)) for source in sources}


def any_failed(outcome):
    # With nothing found, one source that could not be asked makes "no match" unreliable.
    return any(failed for (_, failed) in outcome.values())


def text_or_none(value):
    if value is None:
        return None
    value = str(value).strip()
    return value or None


def candidate(source_name, mi):
    from calibre.ebooks.metadata.book.base import Metadata
    unknown = Metadata(None)  # calibre's placeholders for fields a source left empty
    title = text_or_none(mi.title)
    if title == text_or_none(unknown.title):
        title = None
    authors = [a for a in (mi.authors or []) if a and a not in (unknown.authors or [])]
    series = text_or_none(mi.series)
    from calibre.utils.date import as_utc
    published = None
    if getattr(mi, 'pubdate', None) is not None and not mi.is_null('pubdate'):
        # calibre keeps dates in UTC.
        published = as_utc(mi.pubdate).date().isoformat()
    languages = [lang for lang in (mi.languages or []) if lang and lang != 'und']
    return {
        'source': source_name,
        'title': title,
        'authors': authors,
        'publisher': text_or_none(mi.publisher),
        'published': published,
        'series': series,
        'series_index': float(mi.series_index) if series and mi.series_index is not None else None,
        'identifiers': {str(k): str(v) for k, v in (mi.identifiers or {}).items() if v},
        'languages': languages,
        'tags': [str(t) for t in (mi.tags or []) if t],
        'comments_html': text_or_none(mi.comments),
    }


def identify_books(title, authors, identifiers, timeout):
    from calibre.customize.ui import metadata_plugins
    from polyglot.queue import Queue, Empty
    sources = [p for p in metadata_plugins(['identify']) if p.is_configured()]
    if not sources:
        answer(False, message=NO_SOURCES)
    abort = threading.Event()
    found = {source: Queue() for source in sources}

    def work(source, log):
        return source.identify(log, found[source], abort, title=title, authors=authors,
                               identifiers=identifiers, timeout=timeout)

    outcome = run_sources(sources, work, timeout)
    abort.set()
    ranked = []
    for source in sources:
        results = []
        while True:
            try:
                results.append(found[source].get_nowait())
            except Empty:
                break
        results.sort(key=source.identify_results_keygen(title=title, authors=authors, identifiers=identifiers))
        ranked.append((source.name, results))
    # Best first: every source's best match, then every source's second best, and so on.
    candidates = []
    depth = max((len(results) for _, results in ranked), default=0)
    for place in range(depth):
        for name, results in ranked:
            if place < len(results):
                candidates.append(candidate(name, results[place]))
    if not candidates and any_failed(outcome):
        answer(False, message=UNREACHABLE)
    answer(True, {'candidates': candidates})


def download_cover(title, authors, identifiers, timeout):
    from calibre.customize.ui import metadata_plugins
    from calibre.ebooks.metadata.sources.covers import process_result
    from calibre.utils.imghdr import identify as identify_image
    from polyglot.queue import Queue, Empty
    sources = [p for p in metadata_plugins(['cover']) if p.is_configured()]
    if not sources:
        answer(False, message=NO_SOURCES)
    abort = threading.Event()
    found = Queue()

    def work(source, log):
        return source.download_cover(log, found, abort, title=title, authors=authors,
                                     identifiers=identifiers, timeout=timeout, get_best_cover=True)

    outcome = run_sources(sources, work, timeout)
    abort.set()
    covers = []
    check_log = SourceLog('covers').log
    while True:
        try:
            result = process_result(check_log, found.get_nowait())
        except Empty:
            break
        if result is not None:
            covers.append(result)
    if not covers:
        if any_failed(outcome):
            answer(False, message=UNREACHABLE)
        answer(True, {'cover': None})
    # The largest picture wins.
    source, width, height, fmt, data = max(covers, key=lambda c: c[1] * c[2])
    fmt, width, height = identify_image(data)
    answer(True, {'cover': {
        'source': source.name,
        'format': fmt or 'jpeg',
        'width': max(0, width),
        'height': max(0, height),
        'data_base64': base64.b64encode(data).decode('ascii'),
    }})


def read_request():
    try:
        request = json.loads(sys.stdin.buffer.read().decode('utf-8'))
        payload = request['payload']
        hook = request['hook']
        title = payload.get('title')
        authors = [str(a) for a in payload.get('authors') or []]
        identifiers = {str(k): str(v) for k, v in (payload.get('identifiers') or {}).items()}
        timeout = int(payload.get('timeout') or 30)
    except Exception:
        traceback.print_exc()
        answer(False, message='The lookup request could not be read.')
    return hook, (title or None), authors, identifiers, max(1, timeout)


def main():
    hook, title, authors, identifiers, timeout = read_request()
    if not title and not authors and not identifiers:
        answer(False, message='The book needs a title, an author or an identifier to be looked up.')
    try:
        if hook == 'metadata.identify':
            identify_books(title, authors, identifiers, timeout)
        elif hook == 'cover.download':
            download_cover(title, authors, identifiers, timeout)
        else:
            answer(False, message='The calibre bridge cannot answer "%s".' % hook)
    except Exception as error:
        traceback.print_exc()
        answer(False, message='The metadata lookup failed: %s' % error)


main()
