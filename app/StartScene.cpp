// filled in by the start scene
