#!/usr/bin/python3
"""Writes the small FANN net that the control tests drive channels with.

The net has 12 inputs, one hidden layer of two neurons and 2 outputs, all of
them linear with steepness 1, so its answers are exact and easy to predict:

    hidden 0 = input 0            output 0 = hidden 0      = input 0
    hidden 1 = input 1            output 1 = 1 - hidden 1  = 1 - input 1

Inputs 2 to 11 are wired in with weight 0, so the file has the full set of
connections of a fully connected net and a net loader cannot skip any of
them. The text is FANN's own float format, version 2.1, written the way
fann_save writes it (the training parameters are FANN's defaults), so the
file loads with fann_create_from_file and running this script again gives
the same bytes.

Usage: make_net.py [--out FILE]   (default: tests/fixtures/nets/pass_12x2.net)
"""

import argparse
import struct
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEFAULT_OUT = REPO / "tests" / "fixtures" / "nets" / "pass_12x2.net"

INPUTS = 12
HIDDEN = 2
OUTPUTS = 2
LINEAR = 0
STEEPNESS = 1.0

# FANN's defaults, in the order in which its loader reads them.
HEADER = [
    ("learning_rate", "0.700000"),
    ("connection_rate", "1.000000"),
    ("network_type", "0"),
    ("learning_momentum", "0.000000"),
    ("training_algorithm", "2"),
    ("train_error_function", "1"),
    ("train_stop_function", "0"),
    ("cascade_output_change_fraction", "0.010000"),
    ("quickprop_decay", "-0.000100"),
    ("quickprop_mu", "1.750000"),
    ("rprop_increase_factor", "1.200000"),
    ("rprop_decrease_factor", "0.500000"),
    ("rprop_delta_min", "0.000000"),
    ("rprop_delta_max", "50.000000"),
    ("rprop_delta_zero", "0.100000"),
    ("cascade_output_stagnation_epochs", "12"),
    ("cascade_candidate_change_fraction", "0.010000"),
    ("cascade_candidate_stagnation_epochs", "12"),
    ("cascade_max_out_epochs", "150"),
    ("cascade_min_out_epochs", "50"),
    ("cascade_max_cand_epochs", "150"),
    ("cascade_min_cand_epochs", "50"),
    ("cascade_num_candidate_groups", "2"),
]


def real(value):
    """A float as fann_save prints it: FANNPRINTF of the float build, applied
    to the value rounded to single precision."""
    return "%.20e" % struct.unpack("<f", struct.pack("<f", value))[0]


def build():
    # Every layer of a layered FANN net ends with a bias neuron, which has no
    # inputs and always gives 1.
    layers = [INPUTS + 1, HIDDEN + 1, OUTPUTS + 1]
    neurons = []
    connections = []

    neurons += [(0, LINEAR, 0.0)] * layers[0]

    for hidden in range(HIDDEN):
        neurons.append((layers[0], LINEAR, STEEPNESS))
        for source in range(layers[0]):
            connections.append((source, 1.0 if source == hidden else 0.0))
    neurons.append((0, LINEAR, 0.0))

    first_hidden = layers[0]
    bias = layers[0] + HIDDEN
    # output 0 passes hidden 0 on, output 1 is 1 - hidden 1.
    wanted = [{first_hidden: 1.0}, {first_hidden + 1: -1.0, bias: 1.0}]
    for output in range(OUTPUTS):
        neurons.append((layers[1], LINEAR, STEEPNESS))
        for source in range(first_hidden, first_hidden + layers[1]):
            connections.append((source, wanted[output].get(source, 0.0)))
    neurons.append((0, LINEAR, 0.0))

    lines = ["FANN_FLO_2.1", "num_layers=%d" % len(layers)]
    lines += ["%s=%s" % entry for entry in HEADER]
    lines += [
        "bit_fail_limit=" + real(0.35),
        "cascade_candidate_limit=" + real(1000.0),
        "cascade_weight_multiplier=" + real(0.4),
        "cascade_activation_functions_count=10",
        "cascade_activation_functions=3 5 7 8 10 11 14 15 16 17 ",
        "cascade_activation_steepnesses_count=4",
        "cascade_activation_steepnesses="
        + "".join(real(s) + " " for s in (0.25, 0.5, 0.75, 1.0)),
        "layer_sizes=" + "".join("%d " % size for size in layers),
        "scale_included=0",
        "neurons (num_inputs, activation_function, activation_steepness)="
        + "".join("(%d, %d, %s) " % (n, f, real(s)) for n, f, s in neurons),
        "connections (connected_to_neuron, weight)="
        + "".join("(%d, %s) " % (s, real(w)) for s, w in connections),
    ]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT)
    args = parser.parse_args()
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_bytes(build().encode("ascii"))


if __name__ == "__main__":
    main()
