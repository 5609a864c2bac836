# A calibre metadata source that answers from a fixed shelf without any network, so the
# calibre bridge can be tested end to end against the real calibre.

import struct, zlib
from calibre.ebooks.metadata.book.base import Metadata
from calibre.ebooks.metadata.sources.base import Source
from datetime import datetime, timezone


def png(width, height):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    rows = b''.join(b'\x00' + b'\x80\x20\x20' * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


class LocalShelf(Source):
    name = 'Local Shelf'
    description = 'Answers from a fixed shelf of two books, for tests'
    author = 'Lekta tests'
    version = (1, 0, 0)
    minimum_calibre_version = (6, 0, 0)
    supported_platforms = ['linux']
    capabilities = frozenset(['identify', 'cover'])
    touched_fields = frozenset(['title', 'authors', 'identifier:isbn', 'publisher', 'pubdate', 'series', 'tags', 'languages', 'comments'])

    def identify(self, log, result_queue, abort, title=None, authors=None, identifiers={}, timeout=30):
        if title != 'Dune':
            return None
        first = Metadata('Dune', ['Frank Herbert'])
        first.publisher = 'Chilton'
        first.pubdate = datetime(1965, 8, 10, tzinfo=timezone.utc)
        first.series = 'Dune Chronicles'
        first.series_index = 1
        first.identifiers = {'isbn': '9780441013593'}
        first.languages = ['eng']
        first.tags = ['Science Fiction']
        first.comments = '<p>Spice.</p>'
        first.source_relevance = 0
        result_queue.put(first)
        second = Metadata('Dune Messiah', ['Frank Herbert'])
        second.identifiers = {'isbn': '9780441172696'}
        second.source_relevance = 1
        result_queue.put(second)
        return None

    def download_cover(self, log, result_queue, abort, title=None, authors=None, identifiers={}, timeout=30, get_best_cover=False):
        if title == 'Dune':
            result_queue.put((self, png(60, 90)))
