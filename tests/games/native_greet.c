/* A native library for the callnative tag: Greet returns a new string that
   the engine hands back to Delete; Forget returns text without a Delete. */
#include <stdlib.h>
#include <string.h>

char* Greet(const char* name) {
    static const char prefix[] = "hello, ";
    char* out = malloc(sizeof prefix + strlen(name));
    if (!out) return NULL;
    strcpy(out, prefix);
    strcat(out, name);
    return out;
}

void Delete(char* text) { free(text); }
