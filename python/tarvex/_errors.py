"""The exceptions tarvex raises. Each keeps all it was made with in ``args``,
so that it pickles (Dask sends a worker's exception back to the client)."""


class Error(Exception):
    """A failure of tarvex; ``message`` is the system's own text."""

    __module__ = "tarvex"  # where users name it, and where pickle finds it

    def __init__(self, message, *rest):
        super().__init__(message, *rest)
        self.message = message

    def __str__(self):
        return self.message


class ParseError(Error):
    """The text does not parse, or strict mode refuses it. ``position`` is
    the 1-based byte position where reading stopped, or where the unused
    text begins; 0 for what ``Check()`` finds and for a text that the
    standard precedence reads otherwise, which no one token stands for."""

    __module__ = "tarvex"

    def __init__(self, message, position):
        super().__init__(message, position)
        self.position = position


class EvaluationError(Error):
    """Evaluation failed. Over columns ``row`` is the 0-based position of the
    first row that failed (None when no row was computed)."""

    __module__ = "tarvex"

    def __init__(self, message, row=None):
        super().__init__(message, row)
        self.row = row

    def __str__(self):
        return self.message if self.row is None else f"row {self.row}: {self.message}"
