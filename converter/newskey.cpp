// newskey.cpp - the index key of a NEWSTEXT record from its field texts.
#include <cstring>

#include "newsconv.h"
#include "reindex.h"

void NEWSKEY(const char* conf, const char* seq, char key[11]) {
    char c[5];
    char s[5];
    CVTIC(c, CVTCI(conf), 4);
    CVTIC(s, CVTCI(seq), 3);
    STRTRIM(c);
    STRTRIM(s);
    std::memset(key, 0, 11);
    std::strcpy(key, c);
    std::strcat(key, s);
}
