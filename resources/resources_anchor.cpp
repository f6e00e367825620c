// Anchors the compiled-in resource table in its own library.
