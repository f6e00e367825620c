"""PELORIN local fleet simulator."""
