// Settling exiftool's leftovers with the real exiftool: to be written in the next step.
