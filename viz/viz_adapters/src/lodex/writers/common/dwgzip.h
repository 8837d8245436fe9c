// dwgzip.h: one gzip member of a writer's bytes, for the files and sections
// the formats store compressed (OL sections, OL v4 binary files, HP-GL/2
// drawings with "outputGzipHPGL").
#pragma once

#include <cstddef>
#include <string>

// The bytes as one complete gzip member; false when compression fails.
bool dwGzip(const void* data, size_t size, std::string* out);
